#include "thumbnails/png_write.h"

#include <cstdint>
#include <zlib.h>

namespace qm::thumbnails {
namespace {

void PutBigEndian(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
    PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

// UTF-8 as Latin-1 when every character fits; nothing when one does not.
bool ToLatin1(const std::string& utf8, std::string& latin1)
{
    latin1.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1 += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            latin1 += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return false;
        }
    }
    return true;
}

class Deflater {
public:
    Deflater()
    {
        // Run-length matches only: after the Sub filter a photograph has few longer ones,
        // and this both deflates faster and comes out smaller than level 1's search.
        ready_ = deflateInit2(&stream_, 1, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK;
    }
    ~Deflater()
    {
        if (ready_) {
            deflateEnd(&stream_);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool Deflate(std::string& in, std::string& out)
    {
        if (!ready_ || deflateReset(&stream_) != Z_OK) {
            return false;
        }
        out.resize(deflateBound(&stream_, static_cast<uLong>(in.size())));
        stream_.next_in = reinterpret_cast<Bytef*>(in.data());
        stream_.avail_in = static_cast<uInt>(in.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = static_cast<uInt>(out.size());
        const int status = deflate(&stream_, Z_FINISH);
        out.resize(stream_.total_out);
        return status == Z_STREAM_END;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::string EncodePng(const QImage& source, const std::vector<std::pair<std::string, std::string>>& text)
{
    if (source.isNull()) {
        return {};
    }
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int channels = alpha ? 4 : 3;
    const auto width = static_cast<std::size_t>(image.width());
    const std::size_t stride = width * channels;

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(image.width()));
    PutBigEndian(header, static_cast<std::uint32_t>(image.height()));
    header += static_cast<char>(8);              // bits per channel
    header += static_cast<char>(alpha ? 6 : 2);  // RGBA or RGB
    header += std::string(3, '\0');              // deflate, adaptive filtering, no interlace
    PutChunk(png, "IHDR", header);

    std::string latin1;
    for (const auto& [key, value] : text) {
        if (ToLatin1(value, latin1)) {
            PutChunk(png, "tEXt", key + '\0' + latin1);
        } else {
            // Not compressed, no language, no translated keyword.
            PutChunk(png, "iTXt", key + '\0' + std::string(4, '\0') + value);
        }
    }

    // Sub: each byte less the same channel of the pixel to its left.
    std::string filtered;
    filtered.resize((stride + 1) * static_cast<std::size_t>(image.height()));
    char* out = filtered.data();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        *out++ = 1;
        for (std::size_t i = 0; i < stride; ++i) {
            *out++ = static_cast<char>(i < static_cast<std::size_t>(channels) ? row[i] : row[i] - row[i - channels]);
        }
    }
    // One deflate state per thread, reset for each thumbnail: setting one up allocates and
    // clears a few hundred KB.
    thread_local Deflater deflater;
    std::string deflated;
    if (!deflater.Deflate(filtered, deflated)) {
        return {};
    }
    PutChunk(png, "IDAT", deflated);
    PutChunk(png, "IEND", "");
    return png;
}

}  // namespace qm::thumbnails
