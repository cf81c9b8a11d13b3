/*
 * Picks an answer's size cap from a name's ending in any case, a page's from its address and the
 * rest from the file path.
 */
#include "transfer/answer_limits.h"

#include "text/gbk.h"
#include "transfer/request_policy.h"

namespace qm::transfer {

std::uint64_t SizeCap(const Request& request)
{
    if (request.kind == Kind::Page) {
        // "list.JSON?v=1" is cut to "list.JSON" and gets JsonListCap.
        const std::string address = request.wireUrl.substr(0, request.wireUrl.find_first_of("?#"));
        return text::GbkToLowerAscii(address).ends_with(".json") ? JsonListCap : PageCap;
    }
    return FileCap(request.path);
}

std::uint64_t FileCap(const FilePath& path)
{
    return text::GbkToLowerAscii(path.extension().string()) == ".mp3" ? SoundCap : PictureCap;
}

}  // namespace qm::transfer
