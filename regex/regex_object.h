#pragma once

#include <memory>

#include "text/types.h"

namespace qm::regex {

// One regular expression run over one subject text, in the manner of VBScript.RegExp:
// ECMAScript syntax, options ignore-case, multi-line and global, the matches kept for
// reading. Texts in and out are GBK; match and group numbers count from 1.
//
// Failures give the empty text, false or 0, never an exception. A pattern that PCRE2
// rejects, or a search that runs into the matcher's limits (catastrophic backtracking),
// makes Search answer false and leaves no matches.
class RegexObject {
public:
    RegexObject();
    ~RegexObject();
    // A copy shares the matches of the last search (they never change) and has its own
    // subject; a later Search on either object does not affect the other.
    RegexObject(const RegexObject& other);
    RegexObject& operator=(const RegexObject& other);
    RegexObject(RegexObject&& other) noexcept;
    RegexObject& operator=(RegexObject&& other) noexcept;

    // quoteMark: every "#引号" in the pattern stands for a double quote.
    bool Search(const text::Text& pattern, const text::Text& subject, bool caseSensitive = false, bool multiline = true,
                bool global = true, bool quoteMark = false);

    // The pattern of the last Search (after the quote-mark replacement); empty before
    // the first Search.
    text::Text GetPattern() const;

    // The subject with the matches replaced (all of them for a global search, else the
    // first). JavaScript replacement syntax: $1..$99, $&, $`, $', $$.
    text::Text ReplaceMatches(const text::Text& replacement) const;

    int GetMatchCount() const;

    // position receives the 0-based byte offset of the text in the subject, or -2 when
    // the subject does not hold it there (bytes that GBK cannot represent read back as
    // "?"). An out-of-range number gives the empty text and leaves position alone.
    text::Text GetMatchText(int n, int* position = nullptr) const;
    text::Text GetSubMatchText(int n, int m, int* position = nullptr) const;

    // The number of groups of the first match; 0 when there is no match.
    int GetSubMatchCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::regex
