// Writes a tree of JPEGs shaped like a full download's pictures: skin posters 1920x882,
// mobile pictures 1080x1920, skin heads 200x200 and hero heads 150x150, each different
// (smooth colour fields, flat blocks with edges, and grain, from its own seed), so that
// the thumbnail bench decodes pictures of realistic size and content.
//
//   thumbnail_tree OUTPUT_ROOT [HEROES] [--download-layout ITEMS INSCRIPTIONS]
//
// writes OUTPUT_ROOT/王者荣耀/... . By default a hero's pictures go into a folder of
// their own per kind; with --download-layout they are named as the downloads name them
// (SkinBig/<hero>_<n>.jpg, HeroHead/<hero>.jpg), and five skill icons a hero and the given
// numbers of item and inscription icons are added, so the saved tab sees a full download.

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Random {
    std::uint64_t state;
    std::uint64_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

std::vector<unsigned char> Picture(int width, int height, std::uint64_t seed, int grain)
{
    Random random{seed * 0x9E3779B97F4A7C15ull + 1};
    std::vector<float> columns(static_cast<std::size_t>(width) * 3);
    std::vector<float> rows(static_cast<std::size_t>(height) * 3);
    for (int c = 0; c < 3; ++c) {
        const double base = 40 + random.Unit() * 150;
        const double fx = 0.002 + random.Unit() * 0.02, px = random.Unit() * 6.3, ax = 20 + random.Unit() * 60;
        const double fy = 0.002 + random.Unit() * 0.02, py = random.Unit() * 6.3, ay = 20 + random.Unit() * 60;
        for (int x = 0; x < width; ++x) {
            columns[static_cast<std::size_t>(x) * 3 + c] = static_cast<float>(base + ax * std::sin(fx * x + px));
        }
        for (int y = 0; y < height; ++y) {
            rows[static_cast<std::size_t>(y) * 3 + c] = static_cast<float>(ay * std::sin(fy * y + py));
        }
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = &pixels[static_cast<std::size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            const std::uint64_t noise = random.Next();
            for (int c = 0; c < 3; ++c) {
                const int n = static_cast<int>((noise >> (c * 16)) & 0xFF) * grain / 256 - grain / 2;
                const float v =
                    columns[static_cast<std::size_t>(x) * 3 + c] + rows[static_cast<std::size_t>(y) * 3 + c];
                row[x * 3 + c] = static_cast<unsigned char>(std::clamp(static_cast<int>(v) + n, 0, 255));
            }
        }
    }
    // Flat blocks: the hard edges that figures and text give a real picture.
    const int blocks = 6 + random.Below(10);
    for (int b = 0; b < blocks; ++b) {
        const int w = 8 + random.Below(std::max(1, width / 3)), h = 8 + random.Below(std::max(1, height / 3));
        const int x0 = random.Below(width), y0 = random.Below(height);
        const unsigned char colour[3] = {static_cast<unsigned char>(random.Below(256)),
                                         static_cast<unsigned char>(random.Below(256)),
                                         static_cast<unsigned char>(random.Below(256))};
        for (int y = y0; y < std::min(height, y0 + h); ++y) {
            for (int x = x0; x < std::min(width, x0 + w); ++x) {
                for (int c = 0; c < 3; ++c) {
                    unsigned char& p = pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c];
                    p = static_cast<unsigned char>((p + 3 * colour[c]) / 4);
                }
            }
        }
    }
    return pixels;
}

bool WriteJpeg(const fs::path& path, int width, int height, const std::vector<unsigned char>& pixels)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&pixels[static_cast<std::size_t>(info.next_scanline) * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: thumbnail_tree OUTPUT_ROOT [HEROES] [--download-layout ITEMS INSCRIPTIONS]\n";
        return 2;
    }
    const fs::path tree = fs::path(argv[1]) / "王者荣耀";
    const int heroes = argc > 2 ? std::stoi(argv[2]) : 115;
    const bool downloadLayout = argc > 3 && std::string(argv[3]) == "--download-layout";
    const int items = downloadLayout && argc > 4 ? std::stoi(argv[4]) : 0;
    const int inscriptions = downloadLayout && argc > 5 ? std::stoi(argv[5]) : 0;
    struct Kind {
        const char* folder;
        int width, height, grain;
    };
    // Grain sets the bytes: posters come out near 700 KB, mobile pictures near 550 KB.
    const Kind poster{"SkinBig", 1920, 882, 48}, mobile{"SkinMobile", 1080, 1920, 36},
        skinHead{"SkinHead", 200, 200, 40}, head{"HeroHead", 150, 150, 40}, skill{"HeroSkill", 90, 90, 40},
        item{"ItemHead", 90, 90, 40}, inscription{"MingHead", 90, 104, 40};
    std::vector<std::pair<const Kind*, fs::path>> pictures;
    for (int h = 0; h < heroes; ++h) {
        const std::string hero = "英雄" + std::to_string(h + 1);
        // 3 to 4 skins a hero, as the game has on average.
        const int skins = 3 + (h % 4 == 0 ? 1 : 0) - (h % 9 == 0 ? 1 : 0) + (h % 3 == 0 ? 1 : 0);
        pictures.push_back({&head, tree / head.folder / (hero + ".jpg")});
        for (int s = 1; s <= skins; ++s) {
            if (downloadLayout) {
                const std::string skin = hero + "_" + std::to_string(s) + ".jpg";
                for (const Kind* kind : {&poster, &mobile, &skinHead}) {
                    pictures.push_back({kind, tree / kind->folder / skin});
                }
                continue;
            }
            const std::string skin = hero + "_皮肤" + std::to_string(s) + ".jpg";
            pictures.push_back({&poster, tree / poster.folder / hero / skin});
            pictures.push_back({&mobile, tree / mobile.folder / hero / skin});
            pictures.push_back({&skinHead, tree / skinHead.folder / hero / skin});
        }
        for (int s = 1; downloadLayout && s <= 5; ++s) {
            pictures.push_back({&skill, tree / skill.folder / (hero + "_" + std::to_string(s) + ".jpg")});
        }
    }
    for (int i = 1; i <= items; ++i) {
        pictures.push_back({&item, tree / item.folder / ("装备" + std::to_string(i) + ".jpg")});
    }
    for (int i = 1; i <= inscriptions; ++i) {
        pictures.push_back({&inscription, tree / inscription.folder / ("铭文" + std::to_string(i) + ".jpg")});
    }
    // Each picture's seed is its place in the list, so the tree is the same however many
    // threads write it.
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> failed{false};
    const auto write = [&] {
        for (std::size_t i = next++; i < pictures.size() && !failed; i = next++) {
            const auto& [kind, path] = pictures[i];
            std::error_code error;
            fs::create_directories(path.parent_path(), error);
            if (!WriteJpeg(path, kind->width, kind->height, Picture(kind->width, kind->height, i + 1, kind->grain))) {
                std::cerr << "cannot write " << path << '\n';
                failed = true;
            }
            bytes += fs::file_size(path, error);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back(write);
    }
    write();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failed) {
        return 1;
    }
    const std::size_t files = pictures.size();
    std::cout << files << " pictures, " << bytes / 1000000 << " MB\n";
    return 0;
}
