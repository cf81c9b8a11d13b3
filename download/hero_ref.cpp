/*
 * Works out the names, folders and addresses the download steps share, so that each step reaches
 * the same file or page for a hero. Paths grow from OutputRoot through KindFolder to NamedFile,
 * and names fall back from page title to catalogue to ename. Only UsableList touches the run, to
 * record a failure.
 */
#include "download/hero_ref.h"

#include <string>

#include "download/run_context.h"
#include "platform/contained_path.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "text/between.h"
#include "text/codepage.h"
#include "text/gbk.h"
#include "text/safename.h"

namespace qm::download {

using text::Gbk;

transfer::FilePath OutputRoot()
{
    return transfer::FilePath(platform::RunDirectoryOnDisk()) / platform::ContainedRootName;
}

transfer::FilePath KindFolder(Kind kind)
{
    return OutputRoot() / KindName(kind);
}

transfer::FilePath NamedFile(const transfer::FilePath& folder, const Text& prefix, const Text& name, const Text& suffix,
                             const Text& fallback)
{
    // Only the name or its fallback goes through SafeNameOr; prefix and suffix are joined as
    // given, so text from the site belongs in name.
    return folder / platform::PathComponent(prefix + text::SafeNameOr(name, fallback) + suffix);
}

Text CatalogueName(const catalog::Catalogues& catalogues, const Text& ename)
{
    // Without this, a catalogue entry with an empty ename would match.
    if (ename.empty()) {
        return {};
    }
    for (const catalog::Hero& hero : catalogues.heroes) {
        if (hero.ename == ename) {
            return hero.cname;
        }
    }
    return {};
}

Text TitleName(const Text& page)
{
    static const Text left = Gbk("<title>王者荣耀");
    static const Text right = Gbk("-王者荣耀官网网站-腾讯游戏</title>");
    Text name = text::TextBetween(page, left, right);
    // Half a character before the marker: kept, it would pair with whatever the name is
    // joined to.
    if (text::EndsInLoneLeadByte(name)) {
        name.pop_back();
    }
    return name;
}

Text HeroNameFor(const catalog::Catalogues& catalogues, const Text& ename, const Text& page)
{
    // An empty page has no title and so falls through to the catalogue.
    if (Text name = TitleName(page); !name.empty()) {
        return name;
    }
    if (Text name = CatalogueName(catalogues, ename); !name.empty()) {
        return name;
    }
    return ename;
}

Text DetailPageUrl(const Text& ename)
{
    return "https://" + std::string(catalog::SiteHost) + "/web201605/herodetail/" + ename + ".shtml";
}

bool UsableList(RunContext& run, const Text& url, const json::ListText& list, std::string_view path,
                reasons::Kind noEntries)
{
    const std::string problem = json::ListProblem(list, path, noEntries);
    // A stop only keeps the failure from being recorded; the list still counts as unusable.
    if (!problem.empty() && !run.Stopped()) {
        run.transfers.RecordFailure({url, {}, problem});
    }
    return problem.empty();
}

}  // namespace qm::download
