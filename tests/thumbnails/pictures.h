#pragma once

#include <QImage>

#include <string>

namespace qm::test {

// A picture of `width` x `height` with content of its own (a gradient and a block placed
// by `seed`), as JPEG or PNG bytes.
QImage TestPicture(int width, int height, int seed = 0);
std::string JpegBytes(int width, int height, int seed = 0);
std::string PngBytes(const QImage& image);

// Sets a file's modification time, in whole seconds.
void SetMTime(const std::string& path, long seconds);
long MTimeOf(const std::string& path);

}  // namespace qm::test
