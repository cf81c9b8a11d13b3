#include "tests/transfer/picture_run.h"

#include <string>

namespace qm::transfer {

PictureRun DownloadNumberedPictures(int count, const std::filesystem::path& tree)
{
    ParallelTransfers engine;
    for (int i = 0; i < count; ++i) {
        engine.DownloadFile("https://game.gtimg.cn/pictures/" + std::to_string(i) + ".jpg",
                            tree / (std::to_string(i) + ".jpg"));
    }
    engine.Finish();
    return {engine.Failures(), engine.Counts()};
}

}  // namespace qm::transfer
