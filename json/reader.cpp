#include "json/reader.h"

#include <double-conversion/string-to-double.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "json/encoding.h"

namespace qm::json {
namespace {

// A number beyond double's range reads as Infinity in a script engine, but the parser
// stops at it for good. So such numbers are found first and overwritten, in a copy of the
// text, by "0" and spaces (the same length, so error places stay put); the builder then
// puts the infinity in place of the number of that rank, counted in reading order.
struct Overflow {
    std::size_t rank;  // among all numbers of the text, from 0
    bool negative;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The end of the JSON number that starts at `begin` (a '-' or a digit), read as the
// parser reads it. False in `complete` when the grammar breaks off inside it: the parser
// refuses the text there, so nothing after it matters.
std::size_t NumberEnd(std::string_view text, std::size_t begin, bool& complete)
{
    std::size_t i = begin;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        return i > from;
    };
    auto at = [&](std::string_view chars) { return i < text.size() && chars.find(text[i]) != std::string_view::npos; };
    complete = false;
    if (at("-")) {
        ++i;
    }
    if (at("0")) {
        ++i;
    } else if (!digits()) {
        return i;
    }
    if (at(".")) {
        ++i;
        if (!digits()) {
            return i;
        }
    }
    if (at("eE")) {
        ++i;
        if (at("+-")) {
            ++i;
        }
        if (!digits()) {
            return i;
        }
    }
    complete = true;
    return i;
}

// Whether a complete JSON number rounds past the largest double. The decimal magnitude
// settles all but numbers near 1.8e308; those are converted from their leading digits,
// which is exact: the rounding threshold itself has 309 significant digits.
bool BeyondDouble(std::string_view number)
{
    constexpr std::size_t KeptDigits = 320;
    constexpr std::int64_t ExponentCap = std::int64_t{1} << 60;  // far past any text's length
    std::string digits;
    std::int64_t magnitude = 0;  // the value lies in [10^(magnitude-1), 10^magnitude)
    bool fraction = false;
    std::size_t i = number[0] == '-' ? 1 : 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') {
            fraction = true;
        } else if (digits.empty() && c == '0') {
            magnitude -= fraction ? 1 : 0;
        } else {
            magnitude += fraction ? 0 : 1;
            if (digits.size() < KeptDigits) {
                digits += c;
            }
        }
    }
    if (digits.empty()) {
        return false;  // zero, whatever its exponent
    }
    if (i < number.size()) {
        ++i;
        const bool negative = number[i] == '-';
        i += (number[i] == '-' || number[i] == '+') ? 1 : 0;
        std::int64_t exponent = 0;
        for (; i < number.size(); ++i) {
            exponent = exponent >= ExponentCap / 10 ? ExponentCap : exponent * 10 + (number[i] - '0');
        }
        magnitude += negative ? -exponent : exponent;
    }
    constexpr std::int64_t Largest = std::numeric_limits<double>::max_exponent10 + 1;  // 309
    if (magnitude != Largest) {
        return magnitude > Largest;
    }
    const std::string scaled = "0." + digits + "e" + std::to_string(Largest);
    const double_conversion::StringToDoubleConverter converter(double_conversion::StringToDoubleConverter::NO_FLAGS,
                                                               0.0, 0.0, nullptr, nullptr);
    int processed = 0;
    return std::isinf(converter.StringToDouble(scaled.data(), static_cast<int>(scaled.size()), &processed));
}

// Whether the quote at `quote` follows an odd run of backslashes inside the string that
// opens at `open`.
bool EscapedQuote(std::string_view text, std::size_t open, std::size_t quote)
{
    std::size_t run = 0;
    while (quote - run - 1 > open && text[quote - run - 1] == '\\') {
        ++run;
    }
    return run % 2 == 1;
}

// Finds the numbers outside strings that overflow; when there are any, `rewritten` is the
// text with each of them overwritten.
std::vector<Overflow> FindOverflows(std::string_view text, std::string& rewritten)
{
    std::vector<Overflow> overflows;
    std::size_t rank = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // Past the closing quote: the first quote after an even run of backslashes.
            std::size_t j = i;
            do {
                j = text.find('"', j + 1);
            } while (j != std::string_view::npos && EscapedQuote(text, i, j));
            i = j == std::string_view::npos ? text.size() : j + 1;
        } else if (c == '-' || IsDigit(c)) {
            bool complete = false;
            const std::size_t end = NumberEnd(text, i, complete);
            if (!complete) {
                break;
            }
            // Short of an exponent, a number needs over 308 digits to get that far.
            const std::string_view number = text.substr(i, end - i);
            if ((number.size() > 308 || number.find_first_of("eE") != std::string_view::npos) && BeyondDouble(number)) {
                if (overflows.empty()) {
                    rewritten.assign(text);
                }
                overflows.push_back({rank, c == '-'});
                rewritten.replace(i, end - i, end - i, ' ');
                rewritten[i] = '0';
            }
            ++rank;
            i = end;
        } else {
            ++i;
        }
    }
    return overflows;
}

// Builds the value with an explicit stack of open containers, so that nesting costs
// heap rather than stack, and stops at MaxDepth.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(const std::vector<Overflow>& overflows)
        : overflows_(overflows)
    {
    }

    bool null() override { return Add(Value::Null()); }
    bool boolean(bool b) override { return Add(Value::Boolean(b)); }
    bool number_integer(number_integer_t n) override { return AddNumber(static_cast<double>(n)); }
    bool number_unsigned(number_unsigned_t n) override { return AddNumber(static_cast<double>(n)); }
    bool number_float(number_float_t n, const string_t&) override { return AddNumber(n); }
    bool string(string_t& s) override { return Add(Value::String(std::move(s))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(Value::Object()); }
    bool key(string_t& k) override
    {
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(Value::Array()); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t position, const std::string& lastRead, const nlohmann::detail::exception& ex) override
    {
        errorOffset_ = position > 0 ? position - 1 : 0;
        // The library's message starts with its own tag and place; keep the reason.
        std::string reason = ex.what();
        const auto column = reason.find("column ");
        const auto colon = column == std::string::npos ? std::string::npos : reason.find(": ", column);
        if (colon != std::string::npos) {
            reason.erase(0, colon + 2);
        }
        // The token it quotes may hold an overwritten number, which the reader never wrote.
        if (!overflows_.empty()) {
            const std::string quote = "; last read: '" + lastRead + "'";
            if (const auto at = reason.find(quote); at != std::string::npos) {
                reason.erase(at, quote.size());
            }
        }
        // It quotes the token read so far, which may be a whole unterminated string.
        constexpr std::size_t Keep = 160;
        if (reason.size() > Keep) {
            std::size_t cut = Keep;
            while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            reason.resize(cut);
            reason += "...";
        }
        reason_ = std::move(reason);
        return false;
    }

    Value TakeRoot() { return std::move(root_); }
    int nesting() const { return nesting_; }
    bool tooDeep() const { return tooDeep_; }
    std::size_t errorOffset() const { return errorOffset_; }
    const std::string& reason() const { return reason_; }

private:
    struct Frame {
        Value container;
        std::string key;
    };

    bool Add(Value v)
    {
        if (open_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Frame& top = open_.back();
        if (top.container.kind() == Value::Kind::Array) {
            top.container.AsArray().items.push_back(std::move(v));
        } else {
            // A repeated name keeps its first place and takes the last value.
            top.container.AsObject().Slot(top.key) = std::move(v);
        }
        return true;
    }

    bool AddNumber(double n)
    {
        if (nextOverflow_ < overflows_.size() && overflows_[nextOverflow_].rank == numbers_) {
            constexpr double Infinity = std::numeric_limits<double>::infinity();
            n = overflows_[nextOverflow_++].negative ? -Infinity : Infinity;
        }
        ++numbers_;
        return Add(Value::Number(n));
    }

    bool Open(Value container)
    {
        if (open_.size() >= static_cast<std::size_t>(MaxDepth)) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(Frame{std::move(container), {}});
        nesting_ = std::max(nesting_, static_cast<int>(open_.size()));
        return true;
    }

    bool Close()
    {
        Value done = std::move(open_.back().container);
        open_.pop_back();
        return Add(std::move(done));
    }

    const std::vector<Overflow>& overflows_;
    std::size_t nextOverflow_ = 0;
    std::size_t numbers_ = 0;
    std::vector<Frame> open_;
    Value root_;
    int nesting_ = 0;
    bool tooDeep_ = false;
    std::size_t errorOffset_ = 0;
    std::string reason_;
};

// Where the container that passes the depth limit opens: the parser does not say.
std::size_t DepthErrorOffset(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MaxDepth) {
                return i;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

ReadError Describe(std::string_view text, std::size_t offset, const std::string& reason)
{
    offset = std::min(offset, text.size());
    const auto lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t begin = (lineStart == std::string_view::npos || offset == 0) ? 0 : lineStart + 1;
    auto lineEnd = text.find('\n', begin);
    if (lineEnd == std::string_view::npos) {
        lineEnd = text.size();
    }
    ReadError error;
    error.line =
        1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n'));
    error.column = 1 + static_cast<int>(ToGbk(text.substr(begin, offset - begin)).size());
    // A minified document is one long line: keep the stretch around the fault.
    constexpr std::size_t Keep = 80;
    std::size_t from = offset > begin + Keep ? offset - Keep : begin;
    std::size_t to = std::min(lineEnd, offset + Keep);
    while (from > begin && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) {
        --from;
    }
    while (to < lineEnd && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) {
        ++to;
    }
    error.lineText = std::string(text.substr(from, to - from));
    error.description = "JSON text not valid at line " + std::to_string(error.line) + ", column "
                        + std::to_string(error.column) + ": " + reason;
    return error;
}

ReadResult ReadOnce(std::string_view utf8)
{
    ReadResult result;
    std::string rewritten;
    const std::vector<Overflow> overflows = FindOverflows(utf8, rewritten);
    const std::string_view parsed = overflows.empty() ? utf8 : std::string_view(rewritten);
    Builder builder(overflows);
    const bool ok = nlohmann::json::sax_parse(parsed.begin(), parsed.end(), &builder);
    if (ok) {
        result.ok = true;
        result.value = builder.TakeRoot();
        result.nesting = builder.nesting();
        return result;
    }
    if (builder.tooDeep()) {
        result.error = Describe(utf8, DepthErrorOffset(utf8),
                                "containers nested deeper than " + std::to_string(MaxDepth) + " levels");
    } else {
        result.error = Describe(utf8, builder.errorOffset(), builder.reason());
    }
    return result;
}

}  // namespace

ReadResult ReadJson(std::string_view utf8, bool plain)
{
    ReadResult result = ReadOnce(utf8);
    if (result.ok && !plain && result.value.kind() == Value::Kind::String) {
        const std::string inner = result.value.AsString();
        result = ReadOnce(inner);
    }
    return result;
}

}  // namespace qm::json
