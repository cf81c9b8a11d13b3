// Decodes the same JPEGs at thumbnail size with libjpeg-turbo's own interface and with
// Qt's reader (QImageReader::setScaledSize), one thread, files already in memory, and
// prints the time of each and their ratio; then the PNG encoding of the thumbnails by
// Qt's writer at several qualities (deflate levels) and by the cache's own writer.
//
//   thumbnail_decode FOLDER [LONGEST] [MAX_FILES]

#include <QBuffer>
#include <QImageWriter>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "thumbnails/picture_decode.h"
#include "thumbnails/png_write.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: thumbnail_decode FOLDER [LONGEST] [MAX_FILES]\n";
        return 2;
    }
    const int longest = argc > 2 ? std::stoi(argv[2]) : 256;
    const std::size_t most = argc > 3 ? std::stoul(argv[3]) : SIZE_MAX;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
        if (files.size() == most) {
            break;
        }
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            files.push_back(content.str());
            bytes += files.back().size();
        }
    }
    std::vector<QImage> thumbnails;
    double times[2] = {};
    for (int round = 0; round < 2; ++round) {
        for (const auto decoder : {qm::thumbnails::JpegDecoder::LibjpegTurbo, qm::thumbnails::JpegDecoder::QtReader}) {
            const auto start = Clock::now();
            for (const std::string& file : files) {
                qm::thumbnails::Decoded decoded = qm::thumbnails::DecodeScaled(file, longest, decoder);
                if (decoder == qm::thumbnails::JpegDecoder::LibjpegTurbo && round == 0) {
                    thumbnails.push_back(std::move(decoded.image));
                }
            }
            // The second round counts: the first warms caches and loads Qt's plugin.
            times[static_cast<int>(decoder)] = Seconds(start);
        }
    }
    std::printf("decode %zu JPEGs (%.0f MB) to %d px, one thread:\n", files.size(), bytes / 1e6, longest);
    std::printf("  libjpeg-turbo scaled           %7.2f s\n", times[0]);
    std::printf("  QImageReader scaled            %7.2f s\n", times[1]);
    std::printf("  ratio libjpeg/Qt               %7.2f\n", times[0] / times[1]);
    for (const int quality : {-1, 50, 80, 90}) {
        const auto start = Clock::now();
        std::uint64_t written = 0;
        for (const QImage& image : thumbnails) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setQuality(quality);
            writer.write(image);
            written += static_cast<std::uint64_t>(png.size());
        }
        std::printf("  Qt's PNG writer, quality %3d  %7.2f s, %.1f MB\n", quality, Seconds(start), written / 1e6);
    }
    const auto start = Clock::now();
    std::uint64_t written = 0;
    for (const QImage& image : thumbnails) {
        written += qm::thumbnails::EncodePng(image, {{"Thumb::MTime", "1700000000"}}).size();
    }
    std::printf("  own PNG writer (Sub, Z_RLE)   %7.2f s, %.1f MB\n", Seconds(start), written / 1e6);
    return 0;
}
