#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::text {

// A text is held in code page 936 (GBK), exactly as the program shows and stores it.
// It ends at its first zero byte: whatever makes a text from raw bytes cuts there.
using Text = std::string;

// A counted buffer: HTTP bodies, file contents, UTF-16 units.
using Bytes = std::vector<std::uint8_t>;

// The bytes up to (not including) the first zero byte.
Text TextFromBytes(const Bytes& bytes);
Text TextFromBytes(std::string_view bytes);
Bytes BytesFromText(std::string_view text);

}  // namespace qm::text
