#include "thumbnails/png_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "platform/beneath.h"

namespace qm::thumbnails {
namespace {

constexpr std::string_view Signature("\x89PNG\r\n\x1a\n", 8);
// Text longer than this is no thumbnail's; it is skipped rather than read.
constexpr std::uint32_t MaxTextChunk = 1 << 20;
constexpr std::size_t MaxInflated = 1 << 20;
// What one file's text may cost in all, read and inflated: many chunks each under the caps
// above would otherwise add up to gigabytes. Reading stops there with what it has.
constexpr std::size_t MaxTextTotal = 2 << 20;
// A thumbnail has a few dozen chunks; a file of millions of empty ones is not walked to its end.
constexpr int MaxChunks = 10000;

// Bytes at an offset of the PNG, from memory or from the file.
using Fetch = std::function<bool(std::uint64_t offset, std::size_t size, std::string& out)>;

std::uint32_t BigEndian(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char byte : latin1) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            utf8 += byte;
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::optional<std::string> Inflate(std::string_view compressed, std::size_t limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (out.size() > limit || (status == Z_BUF_ERROR && stream.avail_in == 0)) {
            break;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

// Adds the chunk's key and value; a chunk that does not parse is left out.
// `left` is what the file's text may still cost; what the chunk inflates to is taken from it.
void AddText(std::string_view type, std::string_view data, PngText& text, std::size_t& left)
{
    const std::size_t limit = std::min(MaxInflated, left);
    const std::size_t keyEnd = data.find('\0');
    if (keyEnd == std::string_view::npos || keyEnd == 0) {
        return;
    }
    const std::string key = Latin1ToUtf8(data.substr(0, keyEnd));
    std::string_view rest = data.substr(keyEnd + 1);
    std::optional<std::string> value;
    if (type == "tEXt") {
        value = Latin1ToUtf8(rest);
    } else if (type == "zTXt") {
        if (rest.empty() || rest[0] != 0) {
            return;
        }
        if (std::optional<std::string> inflated = Inflate(rest.substr(1), limit)) {
            left -= std::min(left, inflated->size());
            value = Latin1ToUtf8(*inflated);
        }
    } else {
        // iTXt: compression flag, method, language tag, translated keyword, then the text.
        if (rest.size() < 2) {
            return;
        }
        const bool compressed = rest[0] != 0;
        if (compressed && rest[1] != 0) {
            return;
        }
        rest.remove_prefix(2);
        for (int field = 0; field < 2; ++field) {
            const std::size_t end = rest.find('\0');
            if (end == std::string_view::npos) {
                return;
            }
            rest.remove_prefix(end + 1);
        }
        value = compressed ? Inflate(rest, limit) : std::optional<std::string>(std::string(rest));
        if (compressed && value) {
            left -= std::min(left, value->size());
        }
    }
    if (value) {
        text.insert_or_assign(key, std::move(*value));
    }
}

bool HasAll(const PngText& text, const std::set<std::string>& wanted)
{
    if (wanted.empty()) {
        return false;
    }
    for (const std::string& key : wanted) {
        if (!text.contains(key)) {
            return false;
        }
    }
    return true;
}

std::optional<PngText> WalkChunks(const Fetch& fetch, const std::set<std::string>& wanted)
{
    std::string bytes;
    if (!fetch(0, Signature.size(), bytes) || bytes != Signature) {
        return std::nullopt;
    }
    PngText text;
    std::uint64_t offset = Signature.size();
    std::string data;
    std::size_t left = MaxTextTotal;
    for (int chunks = 0; chunks < MaxChunks && left > 0 && fetch(offset, 8, bytes); ++chunks) {
        const std::uint32_t length = BigEndian(bytes.data());
        const std::string type = bytes.substr(4, 4);
        if (type == "IEND" || length > 0x7FFFFFFFu) {
            break;
        }
        if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && length <= MaxTextChunk) {
            if (length > left || !fetch(offset + 8, length, data)) {
                break;
            }
            left -= length;
            AddText(type, data, text, left);
            if (HasAll(text, wanted)) {
                break;
            }
        }
        offset += 12 + std::uint64_t{length};
    }
    return text;
}

}  // namespace

std::optional<PngText> ParsePngText(std::string_view bytes, const std::set<std::string>& wanted)
{
    return WalkChunks(
        [bytes](std::uint64_t offset, std::size_t size, std::string& out) {
            if (offset > bytes.size() || bytes.size() - offset < size) {
                return false;
            }
            out.assign(bytes.substr(offset, size));
            return true;
        },
        wanted);
}

std::optional<PngText> ReadPngText(const std::filesystem::path& png, const std::set<std::string>& wanted)
{
    const int fd = open(png.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<PngText> text = ReadPngText(fd, wanted);
    close(fd);
    return text;
}

std::optional<PngText> ReadPngText(int fd, const std::set<std::string>& wanted)
{
    // Thumbnails put their text ahead of the image data: one read of the head usually
    // holds every chunk wanted; anything further is fetched where it lies.
    std::string head(16384, '\0');
    head.resize(platform::ReadAt(fd, head.data(), head.size(), 0));
    const bool whole = head.size() < 16384;
    std::optional<PngText> text = WalkChunks(
        [&](std::uint64_t offset, std::size_t size, std::string& out) {
            if (offset <= head.size() && head.size() - offset >= size) {
                out.assign(head, offset, size);
                return true;
            }
            if (whole) {
                return false;
            }
            out.resize(size);
            return platform::ReadAt(fd, out.data(), size, offset) == size;
        },
        wanted);
    return text;
}

}  // namespace qm::thumbnails
