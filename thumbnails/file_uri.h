#pragma once

#include <filesystem>
#include <string>

namespace qm::thumbnails {

// The file:// address of an absolute path, escaped the way GLib's g_filename_to_uri
// escapes it (bytes of the path as they are on disk; letters, digits, "-_.~!$&'()*+,:=@/"
// kept, every other byte as %XX in capitals). File managers name their thumbnails after
// this exact text, so sharing the cache depends on spelling it the same way.
std::string FileUri(const std::filesystem::path& absolute);

// The thumbnail's file name for an address: the MD5 of its bytes in lowercase hex + ".png".
std::string ThumbnailFileName(const std::string& uri);

}  // namespace qm::thumbnails
