#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace qm::thumbnails {

// A PNG of the image (8-bit RGB, or RGBA when it has alpha) with these text chunks (keys
// Latin-1; values as tEXt when Latin-1, else iTXt in UTF-8), written for speed: every row
// with the Sub filter, the pixels deflated with run-length matches only into one IDAT.
// Thumbnails are written by the thousand, and Qt's writer (every filter tried on every
// row) took a third of the time of making one; this takes half of its time at its
// fastest compressing level, for fewer bytes. Empty when the image is null.
std::string EncodePng(const QImage& image, const std::vector<std::pair<std::string, std::string>>& text);

}  // namespace qm::thumbnails
