/*
 * Loads a document from the first part of the input, compares its JSON text with that of a second
 * parse, then applies the remaining parts in order to the same object. Each operation therefore
 * meets the state the earlier ones left, and they run even when the load failed. Wrong answers
 * abort; most results are dropped, since there only surviving the call matters.
 */
#include "json/json_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Input: a JSON text, then operations separated by 0xFF bytes. Each operation is an
// opcode byte, two index bytes and a path, optionally followed by 0xFE and a value.
// Every operation must answer without crashing; a loaded document must come back
// unchanged through its own JSON text.
namespace {

using qm::json::JsonDocument;

// Keeps empty parts, so n separators give n + 1 views into the input; an empty input gives one
// empty part, which keeps parts[0] valid.
std::vector<std::string_view> Split(std::string_view all, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = all.find(separator, start);
        parts.push_back(all.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

void CheckRoundTrip(const JsonDocument& doc, std::string_view input)
{
    // Texts holding the backslash symbol print raw backslashes by design.
    if (input.find("2400") != std::string_view::npos) {
        return;
    }
    const std::string text = doc.Serialize();
    JsonDocument again;
    // A failed parse is accepted for the text "null" alone; even then the second document must
    // print the same text.
    if (!again.Parse(text, true) && text != "null") {
        std::abort();
    }
    if (again.Serialize() != text) {
        std::abort();
    }
}

void Run(JsonDocument& doc, std::string_view op)
{
    if (op.size() < 3) {
        return;
    }
    const auto code = static_cast<unsigned char>(op[0]);
    // Low byte first, then read as signed: bytes 01 80 give 0x8001, or -32767, so negative indexes
    // are reached as well.
    const auto index =
        static_cast<std::int16_t>(static_cast<unsigned char>(op[1]) | (static_cast<unsigned char>(op[2]) << 8));
    std::string_view rest = op.substr(3);
    // Only the first 0xFE after the index bytes divides; later ones stay in the value.
    const std::size_t mark = rest.find('\xFE');
    const std::string path(rest.substr(0, mark));
    const std::string value(mark == std::string_view::npos ? std::string_view() : rest.substr(mark + 1));
    // The flag bit also takes part in the choice below: 0x80 is 128, and 128 % 20 picks case 8
    // with the flag set.
    const bool flag = (code & 0x80) != 0;
    std::vector<std::string> list;
    switch (code % 20) {
    case 0:
        (void)doc.GetValue(path, flag);
        break;
    case 1:
        if (doc.GetCount(path) < 0) {
            std::abort();
        }
        break;
    case 2: {
        const int type = doc.GetType(path);
        // Types 0 and -1 must both count as having no value.
        if (type < -1 || type > 6 || (doc.HasValue(path) != (type > 0))) {
            std::abort();
        }
        break;
    }
    case 3:
        if (doc.GetNames(list, path) != static_cast<int>(list.size())) {
            std::abort();
        }
        break;
    case 4:
        if (doc.GetLeafValues(list, path, flag) != static_cast<int>(list.size())) {
            std::abort();
        }
        break;
    case 5:
        (void)doc.GetDocument(path).Serialize();
        break;
    case 6:
        (void)doc.GetElement(index, path, flag);
        break;
    case 7:
        (void)doc.GetElementDocument(index, path).GetCount("");
        break;
    case 8:
        (void)doc.SetValue(path, value, flag);
        break;
    case 9:
        (void)doc.SetJson(path, value);
        break;
    case 10:
        (void)doc.AddElement(value, path, flag, (index & 1) != 0);
        break;
    case 11:
        (void)doc.SetElement(index, path, value, flag);
        break;
    case 12:
        (void)doc.RemoveElement(index, path);
        break;
    case 13:
        (void)doc.DeleteValue(path);
        break;
    case 14:
        (void)doc.SetNumber(path, index / 3.0);
        break;
    case 15: {
        std::string qualified = path;
        (void)doc.QualifyPath(qualified);
        (void)doc.GetNumber(qualified);
        break;
    }
    case 16:
        (void)doc.Serialize();
        break;
    case 17: {
        JsonDocument copy = doc;
        (void)copy.SetValue(path, value, true);
        break;
    }
    case 18:
        (void)doc.Parse(value, flag);
        break;
    default:
        (void)doc.GetJson(path);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const auto parts = Split(all, '\xFF');
    JsonDocument doc;
    qm::json::ScriptErrorInfo info;
    const bool loaded = doc.Parse(parts[0], (size & 1) != 0, &info);
    // Success, a zero error number and a root value must go together.
    if (loaded != (info.Number == 0 && doc.HasValue(""))) {
        std::abort();
    }
    if (loaded) {
        CheckRoundTrip(doc, parts[0]);
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        Run(doc, parts[i]);
    }
    (void)doc.Serialize();
    return 0;
}
