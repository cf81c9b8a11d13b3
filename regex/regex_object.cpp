#include "regex/regex_object.h"

#include <pcre2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/between.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::regex {
namespace {

using text::Text;

// A pattern whose backtracking explodes must not freeze the window. Each attempt of
// the matcher gets this many steps and this much backtracking memory; running out
// counts as a failed search. The pages searched are a few kilobytes, far below both.
constexpr std::uint32_t MatchStepLimit = 1'000'000;
constexpr std::uint32_t HeapLimitKiB = 64 * 1024;

struct CodeDeleter {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};

std::u16string ToUtf16(std::string_view gbk)
{
    const text::Bytes wide = text::ToWide(gbk, text::CodePageGbk);
    std::u16string out;
    // ToWide ends with a zero unit, which is not part of the text.
    const std::size_t units = wide.size() / 2 > 0 ? wide.size() / 2 - 1 : 0;
    out.resize(units);
    for (std::size_t i = 0; i < units; ++i) {
        out[i] = static_cast<char16_t>(wide[2 * i] | (wide[2 * i + 1] << 8));
    }
    return out;
}

Text FromUtf16(std::u16string_view units)
{
    text::Bytes wide;
    wide.reserve(units.size() * 2 + 2);
    for (const char16_t unit : units) {
        wide.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        wide.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    wide.push_back(0);
    wide.push_back(0);
    return text::WideToAnsi(wide);
}

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Offsets count UTF-16 units of the subject, as the script component's indices do.
struct Span {
    std::size_t start = PCRE2_UNSET;
    std::size_t end = PCRE2_UNSET;

    bool IsSet() const { return start != PCRE2_UNSET; }
};

struct Match {
    Span whole;
    std::vector<Span> groups;
};

struct MatchList {
    std::u16string subject;
    std::vector<Match> matches;
    int groupCount = 0;

    std::u16string_view Slice(Span span) const
    {
        if (!span.IsSet() || span.end < span.start) {
            return {};
        }
        return std::u16string_view(subject).substr(span.start, span.end - span.start);
    }
};

}  // namespace

struct RegexObject::State {
    bool hasInstance = false;
    Text pattern;
    Text subject;
    // Empty after a failed search; shared by copies, never changed once made.
    std::shared_ptr<const MatchList> found;

    int PositionOf(const MatchList& list, std::size_t unitIndex, const Text& piece) const;
};

namespace {

std::shared_ptr<const MatchList> RunSearch(const Text& pattern, const Text& subject, bool ignoreCase, bool multiline,
                                           bool global)
{
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compileContext(pcre2_compile_context_create(nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> matchContext(pcre2_match_context_create(nullptr));
    if (!compileContext || !matchContext) {
        return nullptr;
    }
    // Subjects come from GBK text, which holds no U+2028/U+2029, so CR, LF and CRLF are
    // exactly the JavaScript line terminators that can occur: "." stops at them and
    // multi-line "^"/"$" match beside each of them. One difference remains: PCRE2 takes
    // CRLF as one break, so after failing at a CR it skips the place between CR and LF
    // unless the pattern names CR or LF itself (JavaScript lets "^" match there).
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_match_limit(matchContext.get(), MatchStepLimit);
    pcre2_set_heap_limit(matchContext.get(), HeapLimitKiB);

    // The JavaScript reading of the syntax: \uhhhh and \xhh escapes, a reference to a
    // group that did not take part matches the empty text, [] and [^] are valid, "$"
    // without multi-line matches only at the very end, multi-line "^" also after a
    // final line break. No UCP: \w, \d, \s and \b stay ASCII as in JavaScript, while
    // UTF mode gives Unicode case folding for ignore-case.
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS
                            | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX;
    if (ignoreCase) {
        options |= PCRE2_CASELESS;
    }
    if (multiline) {
        options |= PCRE2_MULTILINE;
    }

    const std::u16string pattern16 = ToUtf16(pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern16.c_str()),
                                                                pattern16.size(), options, &errorCode, &errorOffset,
                                                                compileContext.get()));
    if (!code) {
        return nullptr;
    }
    std::uint32_t captureCount = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);

    std::unique_ptr<pcre2_match_data, MatchDataDeleter> matchData(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!matchData) {
        return nullptr;
    }

    auto list = std::make_shared<MatchList>();
    list->subject = ToUtf16(subject);
    list->groupCount = static_cast<int>(captureCount);
    const auto* units = reinterpret_cast<PCRE2_SPTR>(list->subject.c_str());
    const std::size_t length = list->subject.size();

    std::size_t offset = 0;
    std::uint32_t matchOptions = 0;
    while (offset <= length) {
        const int rc =
            pcre2_match(code.get(), units, length, offset, matchOptions, matchData.get(), matchContext.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc < 0) {
            // A limit was reached (or the matcher failed otherwise): no partial answers.
            return nullptr;
        }
        // The subject was checked on the first call and does not change.
        matchOptions = PCRE2_NO_UTF_CHECK;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());
        Match match;
        match.whole = {ovector[0], ovector[1]};
        match.groups.resize(captureCount);
        for (std::uint32_t g = 1; g <= captureCount; ++g) {
            if (static_cast<int>(g) < rc) {
                match.groups[g - 1] = {ovector[2 * g], ovector[2 * g + 1]};
            }
        }
        list->matches.push_back(std::move(match));
        if (!global) {
            break;
        }
        // Like JavaScript, an empty match moves the next attempt one unit on; the next
        // match may then begin right there. A surrogate pair is never split.
        const Span whole = list->matches.back().whole;
        std::size_t next = whole.end;
        if (whole.end <= whole.start || next <= offset) {
            next = std::max(next, offset) + 1;
            if (next < length && IsLowSurrogate(list->subject[next]) && IsHighSurrogate(list->subject[next - 1])) {
                ++next;
            }
        }
        offset = next;
    }
    return list;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// JavaScript's replacement syntax. A "$" that starts none of the forms stays as it is,
// and so does a group number the pattern does not have.
void AppendReplacement(std::u16string& out, std::u16string_view replacement, const MatchList& list, const Match& match)
{
    const auto group = [&](int number) { return list.Slice(match.groups[static_cast<std::size_t>(number - 1)]); };
    std::size_t i = 0;
    while (i < replacement.size()) {
        const char16_t c = replacement[i];
        if (c != u'$' || i + 1 >= replacement.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        const char16_t d = replacement[i + 1];
        if (d == u'$') {
            out.push_back(u'$');
            i += 2;
        } else if (d == u'&') {
            out.append(list.Slice(match.whole));
            i += 2;
        } else if (d == u'`') {
            out.append(std::u16string_view(list.subject).substr(0, match.whole.start));
            i += 2;
        } else if (d == u'\'') {
            out.append(std::u16string_view(list.subject).substr(match.whole.end));
            i += 2;
        } else if (IsDigit(d)) {
            const int one = d - u'0';
            if (i + 2 < replacement.size() && IsDigit(replacement[i + 2])) {
                const int two = one * 10 + (replacement[i + 2] - u'0');
                if (two >= 1 && two <= list.groupCount) {
                    out.append(group(two));
                    i += 3;
                    continue;
                }
            }
            if (one >= 1 && one <= list.groupCount) {
                out.append(group(one));
                i += 2;
            } else {
                out.push_back(u'$');
                ++i;
            }
        } else {
            out.push_back(u'$');
            ++i;
        }
    }
}

}  // namespace

// The matcher counts UTF-16 units, while the program's texts count bytes, two for a
// Chinese character: the offset is the length of the GBK text before the unit index.
// The piece must stand there; a subject holding bytes GBK cannot represent reads back
// differently, and the piece then counts as not found.
int RegexObject::State::PositionOf(const MatchList& list, std::size_t unitIndex, const Text& piece) const
{
    const std::size_t offset = FromUtf16(std::u16string_view(list.subject).substr(0, unitIndex)).size();
    if (offset > subject.size() || subject.compare(offset, piece.size(), piece) != 0) {
        return -2;
    }
    return static_cast<int>(offset);
}

RegexObject::RegexObject()
    : state_(std::make_unique<State>())
{
}

RegexObject::~RegexObject() = default;

RegexObject::RegexObject(const RegexObject& other)
    : state_(std::make_unique<State>(*other.state_))
{
}

RegexObject& RegexObject::operator=(const RegexObject& other)
{
    if (this != &other) {
        *state_ = *other.state_;
    }
    return *this;
}

RegexObject::RegexObject(RegexObject&& other) noexcept
    : state_(std::make_unique<State>(std::move(*other.state_)))
{
    *other.state_ = State{};
}

RegexObject& RegexObject::operator=(RegexObject&& other) noexcept
{
    if (this != &other) {
        *state_ = std::move(*other.state_);
        *other.state_ = State{};
    }
    return *this;
}

bool RegexObject::Search(const Text& pattern, const Text& subject, bool caseSensitive, bool multiline, bool global,
                         bool quoteMark)
{
    State& s = *state_;
    s.found.reset();
    s.hasInstance = true;
    const Text plainPattern = text::TextFromBytes(pattern);
    s.pattern = quoteMark ? text::GbkReplaceAll(plainPattern, text::QuotePlaceholder(), "\"") : plainPattern;
    s.subject = text::TextFromBytes(subject);
    s.found = RunSearch(s.pattern, s.subject, !caseSensitive, multiline, global);
    return s.found != nullptr;
}

Text RegexObject::GetPattern() const
{
    return state_->hasInstance ? state_->pattern : Text();
}

Text RegexObject::ReplaceMatches(const Text& replacement) const
{
    const MatchList* list = state_->found.get();
    if (list == nullptr) {
        return {};
    }
    const std::u16string replacement16 = ToUtf16(replacement);
    const std::u16string_view subject(list->subject);
    std::u16string out;
    std::size_t copied = 0;
    for (const Match& match : list->matches) {
        const std::size_t start = std::max(match.whole.start, copied);
        out.append(subject.substr(copied, start - copied));
        AppendReplacement(out, replacement16, *list, match);
        copied = std::max(match.whole.end, start);
    }
    out.append(subject.substr(std::min(copied, subject.size())));
    return FromUtf16(out);
}

int RegexObject::GetMatchCount() const
{
    return state_->found ? static_cast<int>(state_->found->matches.size()) : 0;
}

Text RegexObject::GetMatchText(int n, int* position) const
{
    const MatchList* list = state_->found.get();
    if (list == nullptr || n < 1 || static_cast<std::size_t>(n) > list->matches.size()) {
        return {};
    }
    const Match& match = list->matches[static_cast<std::size_t>(n - 1)];
    Text result = FromUtf16(list->Slice(match.whole));
    if (position != nullptr) {
        *position = state_->PositionOf(*list, match.whole.start, result);
    }
    return result;
}

Text RegexObject::GetSubMatchText(int n, int m, int* position) const
{
    const MatchList* list = state_->found.get();
    if (list == nullptr || n < 1 || static_cast<std::size_t>(n) > list->matches.size() || m < 1
        || m > list->groupCount) {
        return {};
    }
    const Match& match = list->matches[static_cast<std::size_t>(n - 1)];
    const Span group = match.groups[static_cast<std::size_t>(m - 1)];
    Text result = FromUtf16(list->Slice(group));
    if (position != nullptr) {
        // A group that took no part has the empty text, found where its match begins.
        *position = state_->PositionOf(*list, group.IsSet() ? group.start : match.whole.start, result);
    }
    return result;
}

int RegexObject::GetSubMatchCount() const
{
    const MatchList* list = state_->found.get();
    return list != nullptr && !list->matches.empty() ? list->groupCount : 0;
}

}  // namespace qm::regex
