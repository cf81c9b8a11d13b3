/*
 * Draws small pictures that depend only on size and seed, encodes them in memory with Qt's writer,
 * and sets or reads file modification times. JpegBytes draws and encodes in one step, while
 * PngBytes takes an image the caller already has. Failing to encode or to set a time throws.
 */
#include "tests/thumbnails/pictures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImageWriter>

#include <stdexcept>

namespace qm::test {
namespace {

std::string Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        throw std::runtime_error("cannot encode the test picture: " + writer.errorString().toStdString());
    }
    return bytes.toStdString();
}

}  // namespace

QImage TestPicture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // With width 300, height 200 and seed 4 the block begins after column 148, ends before
            // 223 and lies below row 66. Near the right edge it is cut off by the picture.
            const bool block = x > (seed * 37) % width && x < (seed * 37) % width + width / 4 && y > height / 3;
            line[x] = block ? qRgb(200, 30 + seed % 200, 40) : qRgb(x * 255 / width, y * 255 / height, seed * 13 % 256);
        }
    }
    return image;
}

std::string JpegBytes(int width, int height, int seed)
{
    return Encode(TestPicture(width, height, seed), "jpeg");
}

std::string PngBytes(const QImage& image)
{
    return Encode(image, "png");
}

void SetMTime(const std::string& path, long seconds)
{
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("utimensat " + path);
    }
}

long MTimeOf(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mtim.tv_sec;
}

}  // namespace qm::test
