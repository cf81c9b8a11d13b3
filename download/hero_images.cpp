/*
 * Builds the address and file path of each hero picture and runs the steps that fetch heads, skins
 * and skill icons. The lists handed to Prefetch come from the same helpers as the pictures asked
 * for one by one later, so both name the same addresses. Skins and icons are probed, because a
 * number may be missing, while the head is downloaded directly. StepForm changes only the
 * captions.
 */
#include "download/hero_images.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/codepage.h"
#include "text/safename.h"

namespace qm::download {
namespace {

struct SkinKindInfo {
    Kind kind;
    const char* tag;
};

// The row order is the order of requests and captions, and the row index is also the index into
// active in DownloadHeroSkins.
constexpr std::array<SkinKindInfo, 3> SkinKinds{{
    {Kind::SkinBig, "-bigskin-"},
    {Kind::SkinMobile, "-mobileskin-"},
    {Kind::SkinHead, "-smallskin-"},
}};

// The ename stands twice, as the folder and as the start of the file name; callers append the rest
// directly, such as "-bigskin-3.jpg", "20.png" or just ".jpg".
Text HeroImageBase(const char* scheme, const HeroRef& hero)
{
    return std::string(scheme) + "://" + std::string(catalog::ImageHost) + "/images/yxzj/img201606/heroimg/"
           + hero.ename + "/" + hero.ename;
}

transfer::FilePath FileIn(Kind kind, const HeroRef& hero, const Text& suffix)
{
    return NamedFile(KindFolder(kind), {}, hero.cname, suffix, hero.ename);
}

// The three kinds give the same file name, cname plus "_3.jpg" for n = 3, so only the kind's
// folder keeps them apart.
Picture SkinPicture(const HeroRef& hero, const SkinKindInfo& info, int n)
{
    return Picture{HeroImageBase("https", hero) + info.tag + std::to_string(n) + ".jpg",
                   FileIn(info.kind, hero, "_" + std::to_string(n) + ".jpg")};
}

// The icons are numbered from 0 on the server, followed by a "0".
Picture SkillIcon(const HeroRef& hero, int m)
{
    // m counts from 1 but the address from 0: m = 3 reads ename + "20.png" and is saved with
    // "_3.png".
    return Picture{HeroImageBase("http", hero) + std::to_string(m - 1) + "0.png",
                   FileIn(Kind::HeroSkill, hero, "_" + std::to_string(m) + ".png")};
}

}  // namespace

std::vector<Picture> SkinPictures(const HeroRef& hero, const std::vector<Kind>& kinds)
{
    std::vector<Picture> pictures;
    for (int n = 1; n <= MaxSkinNumber; ++n) {
        for (const SkinKindInfo& info : SkinKinds) {
            if (std::find(kinds.begin(), kinds.end(), info.kind) != kinds.end()) {
                pictures.push_back(SkinPicture(hero, info, n));
            }
        }
    }
    return pictures;
}

std::vector<Picture> SkillIconPictures(const HeroRef& hero)
{
    std::vector<Picture> pictures;
    for (int m = 1; m <= SkillIconCount; ++m) {
        pictures.push_back(SkillIcon(hero, m));
    }
    return pictures;
}

Picture HeroHeadPicture(const HeroRef& hero)
{
    return Picture{HeroImageBase("https", hero) + ".jpg", FileIn(Kind::HeroHead, hero, ".jpg")};
}

void DownloadHeroHead(RunContext& run, const HeroRef& hero, StepForm form)
{
    if (form == StepForm::Single) {
        run.report.Step(Kind::HeroHead, hero.cname);
    }
    const Picture head = HeroHeadPicture(hero);
    run.transfers.DownloadFile(head.url, head.path);
    run.report.Step(Kind::HeroHead, hero.cname, form == StepForm::Bulk ? StepStage::Downloading : StepStage::Done);
}

void DownloadHeroSkins(RunContext& run, const HeroRef& hero, const std::vector<Kind>& kinds, StepForm form)
{
    // Table order, whatever order the caller gave.
    std::array<bool, SkinKinds.size()> active{};
    // A kind given twice still sets one flag, and a kind that is not in the table sets none.
    for (std::size_t i = 0; i < SkinKinds.size(); ++i) {
        for (const Kind kind : kinds) {
            active[i] = active[i] || kind == SkinKinds[i].kind;
        }
    }
    // Names each of the three flags, so a new row in SkinKinds needs its own term here.
    auto anyActive = [&active] { return active[0] || active[1] || active[2]; };
    // Every number may be asked for at once; only those before the first missing one
    // are written, as the loop below decides.
    run.transfers.Prefetch(SkinPictures(hero, kinds));
    for (int n = 1; n <= MaxSkinNumber && anyActive() && !run.Stopped(); ++n) {
        for (std::size_t i = 0; i < SkinKinds.size(); ++i) {
            if (!active[i] || run.Stopped()) {
                continue;
            }
            const SkinKindInfo& info = SkinKinds[i];
            const Picture picture = SkinPicture(hero, info, n);
            // True takes this kind out for all higher numbers. If big skins end at 4 and mobile
            // ones at 3, mobile drops out at n = 4, big at n = 5, and the loop ends before n = 6.
            if (run.transfers.ProbeAndDownload(picture.url, picture.path)) {
                active[i] = false;
                continue;
            }
            run.report.Step(info.kind, hero.cname);
        }
    }
    if (form == StepForm::Single) {
        for (const SkinKindInfo& info : SkinKinds) {
            for (const Kind kind : kinds) {
                if (kind == info.kind) {
                    run.report.Step(kind, hero.cname, StepStage::Done);
                    break;
                }
            }
        }
    }
}

void DownloadSkillIcons(RunContext& run, const HeroRef& hero, StepForm form)
{
    if (form == StepForm::Single) {
        run.report.Step(Kind::HeroSkill, hero.cname);
    }
    run.transfers.Prefetch(SkillIconPictures(hero));
    for (int m = 1; m <= SkillIconCount && !run.Stopped(); ++m) {
        const Picture picture = SkillIcon(hero, m);
        if (run.transfers.ProbeAndDownload(picture.url, picture.path)) {
            continue;
        }
        // The single form has its captions before and after the loop, so only the bulk one reports
        // each icon found.
        if (form == StepForm::Bulk) {
            run.report.Step(Kind::HeroSkill, hero.cname);
        }
    }
    if (form == StepForm::Single) {
        run.report.Step(Kind::HeroSkill, hero.cname, StepStage::Done);
    }
}

}  // namespace qm::download
