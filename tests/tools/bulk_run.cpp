#include "tests/tools/bulk_run.h"

#include <filesystem>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/run_directory.h"
#include "catalog/catalogue_loaders.h"
#include "catalog/icon_downloads.h"
#include "download/hero_download.h"
#include "transfer/parallel_transfers.h"
#include "transfer/transfers.h"
#include "tests/support/recording_window.h"
#include "text/codepage.h"

namespace qm::test {
namespace {

using qm::platform::CheckBox;

class PrintingWindow : public qm::test::WindowRecorder {
public:
    void SetStatus(const qm::platform::Text& caption) override
    {
        std::cout << qm::text::GbkToUtf8(caption) << '\n' << std::flush;
    }
    int ShowNotice(const qm::platform::Text& mainInstruction, const qm::platform::Text& windowTitle,
                   const qm::platform::Text& content, qm::platform::NoticeIcon icon,
                   const qm::platform::Text& details) override
    {
        std::cerr << "notice: " << qm::text::GbkToUtf8(windowTitle) << " | " << qm::text::GbkToUtf8(mainInstruction)
                  << '\n';
        return WindowRecorder::ShowNotice(mainInstruction, windowTitle, content, icon, details);
    }
};

int Usage(const char* program)
{
    std::cerr << "usage: " << program << " [--dir FOLDER] [--sequential] KIND...\n"
                 "  KIND: HeroHead HeroSkill HeroAudio SkinBig SkinHead SkinMobile HeroHistory HeroStory HeroCard\n"
                 "        ItemHead (item icons) MingHead (inscription icons)\n"
                 "  FOLDER: the run directory (default: the current folder); output goes to FOLDER/王者荣耀\n"
                 "  --sequential: one request at a time instead of the transfer engine (for comparisons)\n";
    return 2;
}

}  // namespace


int RunBulkFromCommandLine(int argc, char** argv, const TransfersMaker& makeTransfers)
{
    const std::map<std::string, CheckBox> boxes{
        {"HeroHead", CheckBox::HeroHead},       {"HeroSkill", CheckBox::HeroSkill}, {"HeroAudio", CheckBox::HeroAudio},
        {"SkinBig", CheckBox::SkinBig},         {"SkinHead", CheckBox::SkinHead},   {"SkinMobile", CheckBox::SkinMobile},
        {"HeroHistory", CheckBox::HeroHistory}, {"HeroStory", CheckBox::HeroStory}, {"HeroCard", CheckBox::HeroCard},
    };
    PrintingWindow window;
    std::string runDirectory = ".";
    bool heroes = false;
    bool items = false;
    bool mings = false;
    bool sequential = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            runDirectory = argv[++i];
        } else if (arg == "--sequential") {
            sequential = true;
        } else if (arg == "ItemHead") {
            items = true;
        } else if (arg == "MingHead") {
            mings = true;
        } else if (const auto box = boxes.find(arg); box != boxes.end()) {
            window.SetChecked(box->second);
            heroes = true;
        } else {
            return Usage(argv[0]);
        }
    }
    if (!heroes && !items && !mings) {
        return Usage(argv[0]);
    }
    qm::platform::SetRunDirectory(std::filesystem::absolute(runDirectory).lexically_normal().string());
    qm::platform::CreateFolder(qm::platform::RunDirectory() + qm::text::Gbk("\\王者荣耀"));

    qm::catalog::Catalogues catalogues;
    qm::catalog::LoadHeroCatalogue(window, catalogues);
    qm::catalog::LoadItemCatalogue(window, catalogues);
    qm::catalog::LoadMingCatalogue(window, catalogues);

    const std::unique_ptr<qm::transfer::Transfers> engine = makeTransfers(sequential);
    qm::transfer::Transfers& transfers = *engine;
    if (heroes) {
        qm::download::DownloadHeroData(window, catalogues, transfers);
    }
    if (items) {
        qm::catalog::DownloadItemIcons(window, catalogues, transfers);
    }
    if (mings) {
        qm::catalog::DownloadMingIcons(window, catalogues, transfers);
    }
    for (const auto& failure : transfers.Failures()) {
        std::cerr << "failed: " << qm::text::GbkToUtf8(failure.url.empty() ? failure.path : failure.url) << ": "
                  << failure.reason << '\n';
    }
    if (const auto* parallel = dynamic_cast<const qm::transfer::ParallelTransfers*>(engine.get())) {
        const qm::transfer::TransferCounts counts = parallel->Counts();
        std::cerr << "requests: " << counts.requests << " retries: " << counts.retries
                  << " not modified: " << counts.notModified << " page hits: " << counts.pageHits << '\n';
    }
    return 0;
}

}  // namespace qm::test
