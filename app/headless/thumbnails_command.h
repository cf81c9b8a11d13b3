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
        Broken,  // the picture does not decode
        Failed,  // the picture or the cache could not be read or written
    };
    std::filesystem::path picture;
    State state = State::Failed;
    std::string reason;  // UTF-8, for Broken and Failed
};

// Makes the large thumbnail of every picture (a worker per core) and reports each once,
// from the workers' threads; returns when all are done, or soon after `stop` once the
// pictures under way are. The thumbnail library lies above this Qt-free layer, so the
// program passes this in.
using ThumbnailMaker = std::function<void(const std::vector<std::filesystem::path>& pictures, std::stop_token stop,
                                          const std::function<void(const PictureThumbnail&)>& done)>;

// Every .jpg and .png under `tree` (any case), sorted, hidden folders left out and no
// link followed.
std::vector<std::filesystem::path> PicturesUnder(const std::filesystem::path& tree);

// Fills the thumbnail cache for the pictures under `<run directory>/王者荣耀`: a progress
// line on a terminal, each broken picture on stderr by its path as on disk with the
// reason, a summary on stdout. Returns an ExitStatus.
int RunThumbnails(const ThumbnailsCommand& command, const std::function<void()>& chooseRunDirectory,
                  const ThumbnailMaker& makeThumbnails);

}  // namespace qm::headless
