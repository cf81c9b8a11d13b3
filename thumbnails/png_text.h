#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qm::thumbnails {

// Key to value, in UTF-8 (tEXt and zTXt hold Latin-1, iTXt UTF-8).
using PngText = std::map<std::string, std::string>;

// The text chunks of a PNG (tEXt, zTXt, iTXt, the compressed ones inflated), read without
// decoding the image: the chunks between are skipped, not read. Reading stops at IEND, or
// as soon as every key of `wanted` has been seen when it is not empty, or once the text read
// and inflated reaches a few megabytes in all. Nothing when the
// file cannot be read or does not start like a PNG. Qt's own reader would not do: it
// splits keys at ":" and so loses "Thumb::URI".
std::optional<PngText> ReadPngText(const std::filesystem::path& png, const std::set<std::string>& wanted = {});

// The same from an open file (read with pread, not closed).
std::optional<PngText> ReadPngText(int fd, const std::set<std::string>& wanted = {});

// The same over a PNG in memory (for the fuzz target and tests).
std::optional<PngText> ParsePngText(std::string_view bytes, const std::set<std::string>& wanted = {});

}  // namespace qm::thumbnails
