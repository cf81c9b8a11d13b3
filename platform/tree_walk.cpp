#include "platform/tree_walk.h"

#include <system_error>

namespace qm::platform {

namespace fs = std::filesystem;

void ForEachFileBelow(const fs::path& root, const std::function<void(const fs::path&)>& visit)
{
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) {
            break;
        }
        const bool hidden = it->path().filename().native().starts_with('.');
        if (fs::is_directory(status)) {
            if (hidden) {
                it.disable_recursion_pending();
            }
        } else if (fs::is_regular_file(status) && !hidden) {
            visit(it->path());
        }
    }
}

}  // namespace qm::platform
