/*
 * Makes a folder chain by holding one directory descriptor and stepping down from it a single name
 * at a time, so the full path to the bottom is never passed to a system call. Removal is handed to
 * the rm command. Both functions report failure by throwing.
 */
#include "tests/support/deep_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace qm::test {

void MakeFolderChain(const std::string& base, int depth, const std::string& step, const std::string& leaf,
                     const std::string& content)
{
    int at = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && at >= 0; ++i) {
        // A folder that already exists does no harm: the openat below decides whether the step
        // worked.
        mkdirat(at, step.c_str(), 0755);
        const int next = openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The parent closes once its child is open, so the descriptors held do not grow with
        // depth.
        close(at);
        at = next;
    }
    if (at < 0) {
        throw std::runtime_error("cannot make the folder chain");
    }
    const int file = openat(at, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written =
        file >= 0 && write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (file >= 0) {
        close(file);
    }
    close(at);
    if (!written) {
        throw std::runtime_error("cannot write the chain's file");
    }
}

void RemoveDeepTree(const std::string& folder)
{
    // rm walks by descriptors, at any depth.
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("cannot remove " + folder);
    }
}

}  // namespace qm::test
