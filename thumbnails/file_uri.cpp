/*
 * Turns a path into its escaped address, and an address into the hashed name of its thumbnail.
 * ThumbnailFileName hashes the exact bytes it is given, so a single character escaped differently
 * leads to another file.
 */
#include "thumbnails/file_uri.h"

#include <QCryptographicHash>

namespace qm::thumbnails {
namespace {

bool KeptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ':':
    case '=':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string FileUri(const std::filesystem::path& absolute)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    const std::string& bytes = absolute.native();
    std::string uri = "file://";
    uri.reserve(uri.size() + bytes.size() * 3);
    for (const char byte : bytes) {
        // A plain char may be signed, and a byte such as 0xE4 would then give a negative index
        // into Hex; as unsigned it becomes "%E4".
        const auto c = static_cast<unsigned char>(byte);
        if (KeptInPath(c)) {
            uri += byte;
        } else {
            // "%" is itself escaped, so a file named "a%20b" gives "a%2520b" and stays distinct
            // from "a b".
            uri += '%';
            uri += Hex[c >> 4];
            uri += Hex[c & 0xF];
        }
    }
    return uri;
}

std::string ThumbnailFileName(const std::string& uri)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(uri.data(), static_cast<qsizetype>(uri.size())),
                                                       QCryptographicHash::Md5)
                                  .toHex();
    return digest.toStdString() + ".png";
}

}  // namespace qm::thumbnails
