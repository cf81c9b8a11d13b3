#include "download/hero_voices.h"

#include <string>
#include <vector>

#include "json/json_document.h"
#include "json/list_text.h"
#include "text/codepage.h"
#include "text/decode.h"
#include "text/safename.h"

namespace qm::download {
namespace {

using json::ArrayCount;

// Voice progress names the hero and the skin.
Text VoiceSubject(const Text& heroName, const Text& skinName)
{
    return heroName + " - " + skinName;
}

Text VoiceListUrl(const Text& ename)
{
    return "https://" + std::string(catalog::SiteHost) + "/zlkdatasys/yuzhouzhan/herovoice/" + ename + ".json";
}

// One hero's voice file: a folder per skin, an MP3 per line. The bulk run captions every
// file, the single command every skin.
void DownloadVoiceList(RunContext& run, const Text& ename, const Text& heroName, StepForm form)
{
    const Text url = VoiceListUrl(ename);
    const FetchedText fetched = run.transfers.FetchText(url);
    // The parser itself decodes \uXXXX, \/, \" and \\ exactly.
    const json::ListText list = json::ReadListText(fetched.Arrived() ? fetched.text : Text(), {});
    const json::JsonDocument& voices = list.document;
    // A list that did not come is a failure already; one that came must hold skins.
    if (fetched.Arrived()) {
        UsableList(run, url, list, "dqpfyy_5403", reasons::Kind::NoVoiceEntries);
    }
    const transfer::FilePath heroFolder = NamedFile(KindFolder(Kind::HeroAudio), {}, heroName, {}, ename);
    run.transfers.CreateFolder(heroFolder);
    const std::int32_t skins = ArrayCount(voices, "dqpfyy_5403");
    for (std::int32_t s = 0; s < skins && !run.Stopped(); ++s) {
        const std::string skin = "dqpfyy_5403[" + std::to_string(s) + "]";
        const Text skinName = voices.GetValue(skin + ".pfmczt_7754");
        if (form == StepForm::Single) {
            run.report.Step(Kind::HeroAudio, VoiceSubject(heroName, skinName));
        }
        const transfer::FilePath skinFolder = NamedFile(heroFolder, {}, skinName, {}, std::to_string(s));
        run.transfers.CreateFolder(skinFolder);
        const std::string lines = skin + ".yylbzt_9132";
        const std::int32_t count = ArrayCount(voices, lines);
        for (std::int32_t v = 0; v < count && !run.Stopped(); ++v) {
            const std::string line = lines + "[" + std::to_string(v) + "]";
            if (form == StepForm::Bulk) {
                run.report.Step(Kind::HeroAudio, VoiceSubject(heroName, skinName));
            }
            const Text address = "http:" + voices.GetValue(line + ".yywjzt_5304");
            run.transfers.DownloadFile(
                address, NamedFile(skinFolder, {}, voices.GetValue(line + ".yywbzt_1517"), ".mp3", std::to_string(v)));
        }
    }
}

}  // namespace

void DownloadAllHeroVoices(RunContext& run)
{
    const Text listUrl = "https://" + std::string(catalog::SiteHost) + "/web201605/js/herolist.json";
    const FetchedText fetched = run.transfers.FetchText(listUrl);
    if (!fetched.Arrived()) {
        return;
    }
    // Read first and decoded value by value: one odd name must cost no other hero anything.
    const json::ListText list = json::ReadListText(fetched.text, "hero");
    if (!UsableList(run, listUrl, list, "hero", reasons::Kind::NoHeroEntries)) {
        return;
    }
    const std::int32_t n = ArrayCount(list.document, "hero");
    std::vector<Text> enames;
    // Every hero's page and voice list is asked for at once; the loop takes them in turn.
    std::vector<Text> texts;
    for (std::int32_t k = 0; k < n; ++k) {
        enames.push_back(text::UrlDecode(list.document.GetValue("hero[" + std::to_string(k) + "].ename"), true));
        texts.push_back(DetailPageUrl(enames.back()));
        texts.push_back(VoiceListUrl(enames.back()));
    }
    run.transfers.PrefetchText(texts);
    for (std::int32_t k = 0; k < n && !run.Stopped(); ++k) {
        const Text& ename = enames[static_cast<std::size_t>(k)];
        const Text name = HeroNameFor(run.catalogues, ename, run.transfers.FetchText(DetailPageUrl(ename)).text);
        DownloadVoiceList(run, ename, name, StepForm::Bulk);
    }
}

void DownloadHeroVoices(RunContext& run, const HeroRef& hero)
{
    DownloadVoiceList(run, hero.ename, hero.cname, StepForm::Single);
    run.report.Step(Kind::HeroAudio, hero.cname, StepStage::Done);
}

}  // namespace qm::download
