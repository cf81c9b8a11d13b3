/*
 * Keeps one process-wide run directory as on-disk bytes, guarded by a mutex and handed out as
 * copies. It starts as the executable's folder until SetRunDirectory replaces it; the ANSI text
 * form is derived anew at each call.
 */
#include "platform/run_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "text/codepage.h"

namespace qm::platform {
namespace {

std::mutex runDirectoryMutex;

// Call with runDirectoryMutex held: the returned reference is to the shared string itself.
std::string& RunDirectorySlot()
{
    static std::string slot = ExecutableDirectory();
    return slot;
}

}  // namespace

std::string ExecutableDirectory()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        // An unreadable link falls back to the working directory, and to an empty string if that
        // fails too.
        return std::filesystem::current_path(error).string();
    }
    return exe.parent_path().string();
}

void SetRunDirectory(const std::string& utf8Path)
{
    std::string path = utf8Path;
    // "/data//" becomes "/data", while "/" alone stays.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::lock_guard lock(runDirectoryMutex);
    RunDirectorySlot() = path;
}

std::string RunDirectoryOnDisk()
{
    std::lock_guard lock(runDirectoryMutex);
    return RunDirectorySlot();
}

text::Text RunDirectory()
{
    return text::Utf8ToAnsi(RunDirectoryOnDisk());
}

bool IsFolderWritable(const std::string& utf8Path)
{
    std::string probe = utf8Path + "/.quillmere-probe-XXXXXX";
    // mkstemp fills in the X's in place, so probe then holds the name to unlink.
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace qm::platform
