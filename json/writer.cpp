/*
 * Turns a value tree into text in two forms, both appended to the caller's string: strict JSON,
 * and the looser text that a script's string conversion gives. Both walk arrays by calling
 * themselves, and the JSON form walks objects that way too, so recursion is as deep as the
 * nesting. They share the number formatting but differ on strings, which only the JSON form quotes
 * and escapes, and on numbers that are not finite.
 */
#include "json/writer.h"

#include <double-conversion/double-to-string.h>

#include <cmath>
#include <cstdint>

#include "json/encoding.h"

namespace qm::json {
namespace {

// Code points the classic JSON script writes as \u escapes beyond the control
// characters: invisible format characters that some readers drop or mangle.
bool NeedsUnicodeEscape(std::uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x604) || cp == 0x70F
           || cp == 0x17B4 || cp == 0x17B5 || (cp >= 0x200C && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F)
           || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || cp >= 0xFFF0;
}

// Copies s one code point at a time, so a multi-byte character is either kept whole or replaced
// whole by an escape.
void AppendQuoted(std::string& out, const std::string& s)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8(s, i, cp);
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (cp <= 0xFFFF && NeedsUnicodeEscape(cp)) {
                out += "\\u";
                out += Hex[(cp >> 12) & 0xF];
                out += Hex[(cp >> 8) & 0xF];
                out += Hex[(cp >> 4) & 0xF];
                out += Hex[cp & 0xF];
            } else {
                out.append(s, i, len);
            }
        }
        i += len;
    }
    out += '"';
}

}  // namespace

// Also accepts values that are not finite, giving NaN, Infinity or -Infinity; negative zero prints
// as 0. JSON output has to filter the non-finite ones out before calling.
void AppendNumberText(std::string& out, double n)
{
    char buffer[64];
    double_conversion::StringBuilder builder(buffer, sizeof buffer);
    double_conversion::DoubleToStringConverter::EcmaScriptConverter().ToShortest(n, &builder);
    // The builder's position is the length of the text, so no terminator is needed.
    out.append(buffer, static_cast<std::size_t>(builder.position()));
}

void AppendJsonText(std::string& out, const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::Null:
        out += "null";
        break;
    case Value::Kind::Boolean:
        out += v.AsBoolean() ? "true" : "false";
        break;
    case Value::Kind::Number:
        if (std::isfinite(v.AsNumber())) {
            AppendNumberText(out, v.AsNumber());
        } else {
            out += "null";
        }
        break;
    case Value::Kind::String:
        AppendQuoted(out, v.AsString());
        break;
    case Value::Kind::Array: {
        out += '[';
        bool first = true;
        for (const auto& item : v.AsArray().items) {
            if (!first) {
                out += ',';
            }
            first = false;
            AppendJsonText(out, item);
        }
        out += ']';
        break;
    }
    case Value::Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto& member : v.AsObject().Members()) {
            if (member.value.kind() == Value::Kind::Undefined) {
                // Skipped before the comma logic, so that {a: undefined, b: 1} gives {"b":1} with
                // no stray comma.
                continue;
            }
            if (!first) {
                out += ',';
            }
            first = false;
            AppendQuoted(out, member.name);
            out += ':';
            AppendJsonText(out, member.value);
        }
        out += '}';
        break;
    }
    }
}

void AppendScriptText(std::string& out, const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::Null:
        break;
    case Value::Kind::Boolean:
        out += v.AsBoolean() ? "true" : "false";
        break;
    case Value::Kind::Number:
        AppendNumberText(out, v.AsNumber());
        break;
    case Value::Kind::String:
        out += v.AsString();
        break;
    case Value::Kind::Array: {
        bool first = true;
        for (const auto& item : v.AsArray().items) {
            if (!first) {
                out += ',';
            }
            first = false;
            // Nested arrays flatten because no brackets are written: [1,[2,3],null] gives
            // "1,2,3,", where the last comma stands before the empty text of null.
            AppendScriptText(out, item);
        }
        break;
    }
    case Value::Kind::Object:
        out += "[object Object]";
        break;
    }
}

}  // namespace qm::json
