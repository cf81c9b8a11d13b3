#pragma once

#include "app/headless/thumbnails_command.h"

namespace qm::app {

// `quillmere thumbnails`'s work: the large thumbnail of each picture in the user's
// thumbnail cache, made by a worker per core with the same cache code as the window. Each
// picture is opened below the tree's folder, a regular file or nothing.
void MakeThumbnails(const headless::PictureSet& pictures, std::stop_token stop,
                    const std::function<void(const headless::PictureThumbnail&)>& done);

}  // namespace qm::app
