/*
 * Runs a caller's steps on a fresh engine and hands back its failures and counts; the
 * numbered-picture download is one such set of steps.
 */
#include "tests/transfer/picture_run.h"

#include <string>

namespace qm::transfer {

PictureRun DownloadNumberedPictures(int count, const std::filesystem::path& tree)
{
    return RunEngine([&](ParallelTransfers& engine) {
        for (int i = 0; i < count; ++i) {
            engine.DownloadFile("https://game.gtimg.cn/pictures/" + std::to_string(i) + ".jpg",
                                tree / (std::to_string(i) + ".jpg"));
        }
    });
}

PictureRun RunEngine(const std::function<void(ParallelTransfers&)>& steps, const EngineSettings& settings)
{
    ParallelTransfers engine({}, settings);
    steps(engine);
    // Downloads the steps asked for may still be under way here, so the failures and counts are
    // read only afterwards.
    engine.Finish();
    return {engine.Failures(), engine.Counts()};
}

}  // namespace qm::transfer
