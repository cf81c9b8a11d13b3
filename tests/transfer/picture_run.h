#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "transfer/parallel_transfers.h"

namespace qm::transfer {

// What one engine made of downloading https://game.gtimg.cn/pictures/0.jpg to N-1.jpg
// into `tree`, each as its number's .jpg, under the test routing in force.
struct PictureRun {
    std::vector<TransferFailure> failures;
    TransferCounts counts;
};
PictureRun DownloadNumberedPictures(int count, const std::filesystem::path& tree);
// What one engine made of the steps, once it finished them.
PictureRun RunEngine(const std::function<void(ParallelTransfers&)>& steps, const EngineSettings& settings = {});

}  // namespace qm::transfer
