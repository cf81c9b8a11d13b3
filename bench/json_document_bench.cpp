// Loads a 150-hero list into a JsonDocument and reads every catalogue cell, against a
// plain nlohmann::json parse of the same list. Prints both medians and their ratio.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "json/json_document.h"
#include "text/codepage.h"

namespace {

constexpr int HeroCount = 150;
// Odd, so the median is a true middle: index 100 of 201, with 100 samples on either side.
constexpr int Rounds = 201;

// Made-up heroes with the shape of the catalogue: numbers, Chinese names, a long skin
// list, a second role for some.
std::string MakeHeroList()
{
    const char* syllables[] = {"青", "岚", "铁", "山", "云", "舟", "墨", "羽", "寒", "星", "赤", "焰",
                               "白", "鹿", "玄", "武", "流", "光", "霜", "月", "松", "风", "石", "影"};
    const int n = static_cast<int>(sizeof syllables / sizeof syllables[0]);
    // Picks syllables by arithmetic instead of a random source, so each run measures the same
    // text. With 24 syllables, seed 1 and length 3 give indexes 7, 21 and 37 % 24 = 13, which is
    // 羽风鹿.
    auto name = [&](int seed, int length) {
        std::string s;
        for (int i = 0; i < length; ++i) {
            s += syllables[(seed * 7 + i * 13 + i * i) % n];
        }
        return s;
    };
    std::string json = "[";
    for (int i = 0; i < HeroCount; ++i) {
        if (i > 0) {
            json += ",";
        }
        json += "{\"ename\":" + std::to_string(105 + i * 3);
        json += ",\"cname\":\"" + name(i, 2 + i % 2) + "\"";
        json += ",\"id_name\":\"hero" + std::to_string(i) + "\"";
        json += ",\"title\":\"" + name(i + 31, 4) + "\"";
        json += ",\"new_type\":" + std::to_string(i % 7 == 0 ? 1 : 0);
        json += ",\"hero_type\":" + std::to_string(1 + i % 6);
        // Two heroes in three lack this key, so the timed reads also cover a path with no value
        // behind it. Where present it differs from the first role: hero 3 gets 4 and 6.
        if (i % 3 == 0) {
            json += ",\"hero_type2\":" + std::to_string(1 + (i + 2) % 6);
        }
        json += ",\"skin_name\":\"";
        // Three to seven names in one string, parted by bars; hero 4 has 3 + 4 = 7.
        for (int s = 0; s < 3 + i % 5; ++s) {
            json += (s > 0 ? "|" : "") + name(i * 5 + s, 4);
        }
        json += "\",\"moss_id\":" + std::to_string(3600 + i * 11);
        json += ",\"pay_type\":" + std::to_string(i % 11 == 0 ? 10 : 11);
        json += ",\"keywords\":\"" + name(i + 7, 3) + "," + name(i + 9, 2) + ",hero,";
        // The text .5 is glued to the integer to make the number a decimal: hero 1 gets 50 + 37 =
        // 87, written 87.5.
        json += std::to_string(i) + "\",\"attack\":" + std::to_string(50 + (i * 37) % 50) + ".5";
        json += ",\"skills\":[";
        for (int k = 0; k < 4; ++k) {
            json += std::string(k > 0 ? "," : "") + "{\"name\":\"" + name(i * 4 + k, 4)
                    + "\",\"cd\":" + std::to_string(6 + k * 2) + ",\"cost\":" + std::to_string(40 + k * 15) + "}";
        }
        json += "],\"voice\":\"https://example.invalid/voice/" + std::to_string(105 + i * 3) + ".mp3\"}";
    }
    json += "]";
    return json;
}

// Runs the body once. Objects local to the body are destroyed before the second clock reading, so
// their release is part of the time.
template <typename F>
double Microseconds(F&& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    const std::string utf8 = MakeHeroList();
    // The conversion is done here, outside the timed rounds, and the wrapper gives the list the
    // key that the paths start from. Its 9 bytes are included in the GBK size printed below.
    const std::string wrapped = "{\"data\":" + qm::text::Utf8ToAnsi(utf8) + "}";
    const char* cells[] = {"ename", "cname", "title", "hero_type", "hero_type2", "skin_name"};
    // Paths such as data[0].ename are built ahead, so that joining strings does not count as
    // reading time.
    std::vector<std::vector<std::string>> paths(HeroCount);
    for (int i = 0; i < HeroCount; ++i) {
        for (const char* cell : cells) {
            paths[i].push_back("data[" + std::to_string(i) + "]." + cell);
        }
    }

    // Collects the sizes of all results and decides the exit code, so the optimiser cannot drop
    // the measured work as unused.
    std::size_t sink = 0;
    // A new document each round, so every sample pays for the parse as well as the reads.
    auto loadAndRead = [&] {
        qm::json::JsonDocument doc;
        doc.Parse(wrapped);
        const int count = doc.GetCount("data");
        for (int i = 0; i < count; ++i) {
            for (const auto& path : paths[i]) {
                sink += doc.GetValue(path).size();
            }
        }
    };
    auto plainParse = [&] {
        const auto parsed = nlohmann::json::parse(utf8);
        sink += parsed.size();
    };
    // Interleaved, so that both see the same machine load; the ratio is taken per round.
    std::vector<double> documentTimes;
    std::vector<double> plainTimes;
    std::vector<double> ratios;
    for (int r = 0; r < Rounds; ++r) {
        documentTimes.push_back(Microseconds(loadAndRead));
        plainTimes.push_back(Microseconds(plainParse));
        // Both times come from the same round, so a slow spell of the machine affects them alike
        // and largely cancels out.
        ratios.push_back(documentTimes.back() / plainTimes.back());
    }
    const double document = Median(documentTimes);
    const double plain = Median(plainTimes);
    // Timed once only, so this figure is rougher than the medians.
    const double conversion = Microseconds([&] { sink += qm::text::Utf8ToAnsi(utf8).size(); });

    std::printf("hero list: %d heroes, %zu bytes UTF-8, %zu bytes GBK\n", HeroCount, utf8.size(), wrapped.size());
    // Six cells a hero plus the one count call: 150 * 6 + 1 = 901.
    std::printf("JsonDocument load + %d reads: %.1f us (median of %d)\n", HeroCount * 6 + 1, document, Rounds);
    std::printf("nlohmann::json parse:          %.1f us\n", plain);
    std::printf("ratio of medians:              %.2f (median of per-round ratios %.2f)\n", document / plain,
                Median(ratios));
    std::printf("(the caller's UTF-8 to GBK step, in neither: %.1f us)\n", conversion);
    return sink == 0 ? 1 : 0;
}
