#include "json/reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "json/encoding.h"

namespace qm::json {
namespace {

// Builds the value with an explicit stack of open containers, so that nesting costs
// heap rather than stack, and stops at MaxDepth.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return Add(Value::Null()); }
    bool boolean(bool b) override { return Add(Value::Boolean(b)); }
    bool number_integer(number_integer_t n) override { return Add(Value::Number(static_cast<double>(n))); }
    bool number_unsigned(number_unsigned_t n) override { return Add(Value::Number(static_cast<double>(n))); }
    bool number_float(number_float_t n, const string_t&) override { return Add(Value::Number(n)); }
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

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override
    {
        errorOffset_ = position > 0 ? position - 1 : 0;
        // The library's message starts with its own tag and place; keep the reason.
        std::string reason = ex.what();
        const auto column = reason.find("column ");
        const auto colon = column == std::string::npos ? std::string::npos : reason.find(": ", column);
        if (colon != std::string::npos) {
            reason.erase(0, colon + 2);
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
    error.line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n'));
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
    Builder builder;
    const bool ok = nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &builder);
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
