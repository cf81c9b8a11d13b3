#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/types.h"

namespace qm::json {

// Why the last Parse did not load. After a successful load Number is 0 and the texts
// are empty.
struct ScriptErrorInfo {
    std::int32_t Number = 0;
    text::Text Source;
    text::Text Description;
    text::Text HelpFile;
    std::int32_t HelpContext = 0;
    text::Text Text;  // the line of the JSON text at fault (around the fault when long)
    std::int32_t Line = 0;
    std::int32_t Column = 0;
};

// One JSON value, the document, addressed by paths such as data[3].cname: member names
// joined by ".", element indices in "[" "]" from 0, the empty path for the whole
// document. Every answer is the one a JavaScript engine holding the document in the
// variable "da" would give. Texts in and out are GBK; inside, texts are Unicode.
//
// A copy shares the document with the original, edits included, until one of the two
// runs Parse or InitEngine. No exception leaves the class: failures give "", false, 0
// or a document holding null. Containers nest at most MaxDepth levels (512): deeper
// text does not load and edits that would go deeper are refused.
//
// Edits return true when they were carried out and false when the document is left as
// it was: a path through a missing parent, a text, a number or a boolean; a value that is
// not JSON; an array change on something that is not an array; a value that would nest
// past the limit; an element set more than 2^20 places past the end of its array.
class JsonDocument {
public:
    JsonDocument();
    JsonDocument(const JsonDocument& other) noexcept;
    JsonDocument& operator=(const JsonDocument& other) noexcept;
    // The moved-from document has no document at all and answers with failure values
    // until InitEngine.
    JsonDocument(JsonDocument&& other) noexcept;
    JsonDocument& operator=(JsonDocument&& other) noexcept;
    ~JsonDocument();

    // The name the document goes by in qualified paths.
    static constexpr std::string_view VarName = "da";

    // Starts afresh with an empty object, no longer shared with any copy.
    void InitEngine();

    // Loads a JSON text. Unless isPlain, a text whose value is a string is read once
    // more as a JSON text. True when the document then holds a value other than null;
    // a text that is not JSON leaves null.
    bool Parse(std::string_view text, bool isPlain = false, ScriptErrorInfo* errorInfo = nullptr);

    // Rewrites the caller's path into one over "da" (data[1] becomes da.data[1]); a path
    // that already begins with "da" and names a value stays as it is. True when the
    // path names a value that is neither null nor missing.
    bool QualifyPath(text::Text& path) const;

    bool HasValue(std::string_view path) const;
    // 0 null or missing, 1 boolean, 2 number, 4 object, 5 array, 6 text; -1 a path
    // through a missing parent or outside the grammar.
    std::int32_t GetType(std::string_view path) const;
    text::Text GetValue(std::string_view path, bool asJson = false) const;
    std::int32_t GetCount(std::string_view path) const;
    double GetNumber(std::string_view path) const;
    text::Text GetJson(std::string_view path) const;
    text::Text Serialize() const;
    text::Text GetElement(std::int32_t index, std::string_view path, bool asJson = false) const;
    std::int32_t GetNames(std::vector<text::Text>& names, std::string_view path) const;
    std::int32_t GetLeafValues(std::vector<text::Text>& values, std::string_view path, bool recursive = false) const;
    JsonDocument GetDocument(std::string_view path) const;
    JsonDocument GetElementDocument(std::int32_t index, std::string_view path) const;

    bool Clear();
    bool SetValue(std::string_view path, std::string_view value, bool asJson = false);
    bool SetJson(std::string_view path, std::string_view json);
    bool SetNumber(std::string_view path, double number);
    bool DeleteValue(std::string_view path);
    bool AddElement(std::string_view value, std::string_view path, bool asJson = false, bool atFront = false);
    bool SetElement(std::int32_t index, std::string_view path, std::string_view value, bool asJson = false);
    bool RemoveElement(std::int32_t index, std::string_view path);

private:
    struct Engine;
    // A new document holding a copy of the value at the path (or of its element).
    JsonDocument SubDocument(std::string_view path, std::optional<std::int32_t> index) const;
    std::shared_ptr<Engine> engine_;
};

}  // namespace qm::json
