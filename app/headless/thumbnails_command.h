#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/headless/command_line.h"

namespace qm::headless {

// What became of one picture's thumbnail.
struct PictureThumbnail {
    enum class State {
        Current,  // already there and up to date
        Made,
        Broken,         // the picture does not decode
        TooLarge,       // decoding it would cost more than the program allows
        Failed,         // the picture could not be opened or read (not a regular file, a link)
        CacheUnusable,  // the thumbnail cache cannot take it; the reason names the folder
    };
    std::filesystem::path picture;  // as the user knows it: the tree's path and the relative one
    State state = State::Failed;
    std::string reason;  // UTF-8, for every state but Current and Made
};

// The pictures to work on: paths relative to the folder held open on `rootFd` (opened below
// it, never by a full path), and that folder's path for naming them.
struct PictureSet {
    std::filesystem::path root;
    int rootFd = -1;
    std::vector<std::filesystem::path> relative;
};

// Makes the large thumbnail of every picture (a worker per core) and reports each once,
// from the workers' threads; returns when all are done, or soon after `stop` once the
// pictures under way are. The thumbnail library lies above this Qt-free layer, so the
// program passes this in.
using ThumbnailMaker = std::function<void(const PictureSet& pictures, std::stop_token stop,
                                          const std::function<void(const PictureThumbnail&)>& done)>;

// Every .jpg and .png below the folder open on `treeFd` (any case), relative to it and sorted, hidden folders
// left out and no link followed. Each folder that cannot be read goes to `unreadable`
// (relative to the tree); returns nothing more when the tree itself cannot be read.
using UnreadableFolderSink = std::function<void(const std::filesystem::path& relative, const std::string& reason)>;
std::vector<std::filesystem::path> PicturesUnder(int treeFd, const UnreadableFolderSink& unreadable,
                                                 std::string* treeProblem = nullptr);

// Fills the thumbnail cache for the pictures under `<run directory>/王者荣耀`: a progress
// line on a terminal, each picture without a thumbnail and each folder that cannot be read
// on stderr, one line each, by its path with the reason (safe to print), a summary on
// stdout. Returns an ExitStatus.
int RunThumbnails(const ThumbnailsCommand& command, const std::function<void()>& chooseRunDirectory,
                  const ThumbnailMaker& makeThumbnails);

}  // namespace qm::headless
