/*
 * Builds JPEG and PNG files that are small on disk and costly to decode. JPEGs go through libjpeg
 * with either its own progression or a scan script written here. PNGs are put together by hand:
 * signature, header, optional extra chunks, deflated zeros and end, each chunk passing through
 * PngChunk for its length and checksum. Pixel data is all zeros, so only its total length has to
 * be right.
 */
#include "tests/thumbnails/heavy_pictures.h"

#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace qm::test {
namespace {

// libjpeg does not expect error_exit to return, and its default handler ends the process. Throwing
// turns the error into a failed test with the library's message.
[[noreturn]] void Throw(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    throw std::runtime_error(std::string("libjpeg: ") + message);
}

// PNG stores its numbers high byte first: 300 becomes 00 00 01 2C.
std::string BigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

}  // namespace

std::string ProgressiveJpeg(int width, int height, int scans, bool subsampled)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = Throw;
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and enlarges it as needed, and the caller owns it in the end;
    // hence the free() after the copy.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They choose YCbCr with
    // luma sampled 2 × 2, which is 4:2:0; setting both luma factors to 1 below gives 4:4:4.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (!subsampled) {
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    }
    std::vector<jpeg_scan_info> script;
    if (scans == 0) {
        jpeg_simple_progression(&info);
    } else {
        // The DC of all three at once, then each AC coefficient of each component on its own:
        // first its top bits, then one more bit a scan.
        script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
        for (int bit = 10; bit >= 0; --bit) {
            for (int component = 0; component < 3; ++component) {
                for (int k = 1; k <= 63; ++k) {
                    // The last two numbers are the bit position reached before and the one this
                    // scan reaches. The first pass has 0 and 10, the next 10 and 9, the last 1 and
                    // 0. 11 bits × 3 components × 63 coefficients are 2,079 scans, and the DC scan
                    // makes 2,080.
                    script.push_back({1, {component, 0, 0, 0}, k, k, bit == 10 ? 0 : bit + 1, bit});
                }
            }
        }
        // Asking for more than the script holds gives the whole script. A script cut short still
        // makes a valid picture, because only the DC scan is required; the coefficients are just
        // less exact.
        script.resize(std::min(script.size(), static_cast<std::size_t>(scans)));
        // libjpeg keeps this pointer, so `script` must stay alive and unchanged until the
        // compression is finished.
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const unsigned y = info.next_scanline;
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 3] = static_cast<unsigned char>(x * 255 / width);
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(y * 255 / info.image_height);
            row[std::size_t(x) * 3 + 2] = 90;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Writes the scans still to come and the end marker; `out` and `size` are final only after
    // this.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    free(out);
    return bytes;
}

const std::string& HugeProgressive()
{
    static const std::string bytes = ProgressiveJpeg(8000, 8000);
    return bytes;
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    std::string chunk = BigEndian(static_cast<std::uint32_t>(data.size())) + type + data;
    // The checksum covers the type and the data but not the four bytes of length before them.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    return chunk + BigEndian(static_cast<std::uint32_t>(crc));
}

namespace {

std::string Ihdr(int width, int height, int depth, int colour, bool interlaced)
{
    // After the sizes come depth, colour type, compression, filter and interlace method. Type 6 is
    // RGBA, type 0 is grey.
    return PngChunk("IHDR", BigEndian(static_cast<std::uint32_t>(width)) + BigEndian(static_cast<std::uint32_t>(height))
                                + std::string{static_cast<char>(depth), static_cast<char>(colour), 0, 0,
                                              static_cast<char>(interlaced ? 1 : 0)});
}

// Deflates `rows` rows of `rowBytes` zero bytes (each after its filter byte 0). Interlaced
// pictures have more, shorter rows; zeros in the right total decode the same way.
std::string ZeroRows(std::uint64_t total)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<unsigned char> zeros(1 << 16, 0);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    std::uint64_t left = total;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        left -= take;
        // The last piece of input must go in with Z_FINISH, which closes the stream. A total of
        // 65,537 takes two rounds, 65,536 bytes and then 1.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(take);
        // A full output buffer means deflate may hold more, so it is called again until some room
        // is left over.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::string Png16(int width, int height, bool interlaced)
{
    std::uint64_t total = 0;
    if (!interlaced) {
        // Four channels of 16 bits are 8 bytes a pixel: 2,000 × 1,000 needs 1,000 × 16,001 bytes.
        total = std::uint64_t(height) * (1 + std::uint64_t(width) * 8);
    } else {
        // Adam7: each pass's rows, each with its filter byte.
        const int startX[] = {0, 4, 0, 2, 0, 1, 0};
        const int startY[] = {0, 0, 4, 0, 2, 0, 1};
        const int stepX[] = {8, 8, 4, 4, 2, 2, 1};
        const int stepY[] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            // Rounds up: a width of 5 gives the first pass one column, as 12 / 8 is 1, and the
            // second, which starts at column 4, one as well.
            const std::uint64_t w = width > startX[pass] ? (width - startX[pass] + stepX[pass] - 1) / stepX[pass] : 0;
            const std::uint64_t h = height > startY[pass] ? (height - startY[pass] + stepY[pass] - 1) / stepY[pass] : 0;
            // A pass without columns has no rows in the file, so it adds no filter bytes either.
            if (w > 0) {
                total += h * (1 + w * 8);
            }
        }
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + Ihdr(width, height, 16, 6, interlaced)
           + PngChunk("IDAT", ZeroRows(total)) + PngChunk("IEND", "");
}

std::string PngWithChunks(const std::string& chunks)
{
    // The single grey pixel takes two bytes, its filter byte and its value.
    return std::string("\x89PNG\r\n\x1a\n", 8) + Ihdr(1, 1, 8, 0, false) + chunks + PngChunk("IDAT", ZeroRows(2))
           + PngChunk("IEND", "");
}

}  // namespace qm::test
