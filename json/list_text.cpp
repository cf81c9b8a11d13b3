/*
 * Cuts the JSON out of a received text, converts it from UTF-8 to ANSI and has a JsonDocument
 * parse it, wrapped in an object when a member name is given. ReadListText returns the document
 * together with its failure text. ListProblem looks at that failure first and only then counts the
 * entries.
 */
#include "json/list_text.h"

#include <algorithm>

#include "text/codepage.h"

namespace qm::json {
namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t SkipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsJsonSpace(text[at])) {
        ++at;
    }
    return at;
}

// The byte offset (from 0) of a line and column the parser names, both counted from 1.
std::size_t OffsetOf(std::string_view text, int line, int column)
{
    std::size_t at = 0;
    for (int l = 1; l < line && at < text.size(); ++l) {
        const std::size_t newline = text.find('\n', at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    // A column below 1 counts as 1; otherwise the unsigned cast would wrap to a huge offset.
    return std::min(text.size(), at + static_cast<std::size_t>(std::max(column, 1) - 1));
}

}  // namespace

ListText ReadListText(std::string_view utf8, std::string_view member, std::string_view call)
{
    ListText read;
    std::size_t start = utf8.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
    start = SkipSpace(utf8, start);
    std::string_view body = utf8.substr(start);
    // The "(" must follow the name directly, so a longer name that merely begins with it is not
    // unwrapped.
    if (!call.empty() && body.starts_with(call) && body.substr(call.size()).starts_with('(')) {
        start += call.size() + 1;
        body = utf8.substr(start);
        // The wrapper's ")" is the last one: values inside may hold their own. Without
        // one the list was cut short, and the parser says where.
        if (const std::size_t close = body.rfind(')'); close != std::string_view::npos) {
            body = body.substr(0, close);
        }
    }
    // Tested after unwrapping, so a call with nothing between its brackets counts as empty too.
    if (SkipSpace(body, 0) == body.size()) {
        read.failure = reasons::Render(reasons::Kind::EmptyAnswer);
        return read;
    }
    // The member name goes in unescaped, so it must hold no quote or backslash.
    const std::string prefix = member.empty() ? std::string() : "{\"" + std::string(member) + "\":";
    const text::Text wrapped = prefix + text::Utf8ToAnsi(body) + (member.empty() ? "" : "}");
    ScriptErrorInfo error;
    read.document.Parse(wrapped, true, &error);
    // Parse also returns false for a valid null, so the error number decides.
    if (error.Number != 0) {
        const std::size_t inWrapped = OffsetOf(wrapped, error.Line, error.Column);
        const std::size_t inBody = inWrapped > prefix.size() ? inWrapped - prefix.size() : 0;
        read.failure = reasons::Render(reasons::Kind::NotJson, {.number = start + std::min(inBody, body.size()) + 1});
    }
    return read;
}

std::int32_t ArrayCount(const JsonDocument& document, std::string_view path)
{
    constexpr std::int32_t JsonArray = 5;
    return document.GetType(path) == JsonArray ? document.GetCount(path) : 0;
}

std::string ListProblem(const ListText& list, std::string_view path, reasons::Kind noEntries)
{
    if (!list.Ok()) {
        return list.failure;
    }
    return ArrayCount(list.document, path) > 0 ? std::string() : reasons::Render(noEntries);
}

}  // namespace qm::json
