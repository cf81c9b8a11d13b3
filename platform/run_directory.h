#pragma once

#include <string>

#include "text/types.h"

namespace qm::platform {

// The folder that holds the program file, as a text without a trailing separator;
// every path the program writes begins with it.
text::Text RunDirectory();

// Its exact bytes on disk (UTF-8).
std::string RunDirectoryOnDisk();

// Switches the run directory (the per-user fallback, or a test's temporary folder).
void SetRunDirectory(const std::string& utf8Path);

// The folder of the running executable, from /proc/self/exe.
std::string ExecutableDirectory();

// Whether a file can really be created there: access() says yes to root everywhere, so
// this creates and removes a probe file.
bool IsFolderWritable(const std::string& utf8Path);

}  // namespace qm::platform
