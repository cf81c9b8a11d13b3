/*
 * Checks by path text alone that a file lies below the root, then opens it relative to a
 * descriptor of that root.
 */
#include "app/gallery/saved_file.h"

namespace qm::app {

std::optional<std::filesystem::path> BelowRoot(const std::filesystem::path& root, const std::filesystem::path& file)
{
    // With root /a/out, /a/out/x/1.png gives x/1.png, while /a/b.png gives ../b.png and is refused
    // for its leading "..".
    const std::filesystem::path relative = file.lexically_relative(root);
    if (root.empty() || relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return relative;
}

platform::OpenedFile OpenSavedFile(const std::filesystem::path& root, const std::filesystem::path& file)
{
    const std::optional<std::filesystem::path> relative = BelowRoot(root, file);
    if (!relative) {
        platform::OpenedFile outside;
        outside.problem = OutsideProblem;
        return outside;
    }
    platform::OpenedFile folder = platform::OpenFolder(root);
    if (!folder.fd) {
        return folder;
    }
    return platform::OpenRegularBelow(folder.fd.Get(), *relative);
}

}  // namespace qm::app
