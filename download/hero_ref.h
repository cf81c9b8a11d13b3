#pragma once

#include <string_view>

#include "catalog/catalogues.h"
#include "download/run_request.h"
#include "json/list_text.h"
#include "text/types.h"
#include "transfer/file_observer.h"

#include "reasons/reasons.h"

namespace qm::download {

struct RunContext;

using text::Text;

// One hero as every step receives it: ename forms the addresses, cname the file names
// (always through SafeName) and the captions (unchanged).
struct HeroRef {
    Text ename;
    Text cname;
};

// Whether a step runs for one hero of the bulk run or for the hero selected in the list;
// the two write the same files and differ in their captions.
enum class StepForm { Bulk, Single };

// The run directory's "王者荣耀".
transfer::FilePath OutputRoot();
// Its folder for a kind, named like the kind: OutputRoot() / "HeroHead", ...
transfer::FilePath KindFolder(Kind kind);
// A file in `folder` named after text taken from the site: SafeName(name) + suffix, or
// the fallback's when the name gives nothing, so that no file is hidden behind a bare
// extension.
transfer::FilePath NamedFile(const transfer::FilePath& folder, const Text& prefix, const Text& name, const Text& suffix,
                             const Text& fallback = {});

// The catalogue's cname for an ename, as the catalogue holds it; empty when the
// catalogue has no such hero.
Text CatalogueName(const catalog::Catalogues& catalogues, const Text& ename);

// The hero's name from its detail page's title; empty when the title lacks a marker.
Text TitleName(const Text& page);

// The name cards and voice folders go by: the page title's, else the catalogue's, else
// the ename itself, so that one hero's files never land under an empty name.
Text HeroNameFor(const catalog::Catalogues& catalogues, const Text& ename, const Text& page);

// Whether a list a step read holds entries under `path`; when not, and the run was not
// stopped, a failure naming the list's address says why (`noEntries`: "列表里没有英雄").
bool UsableList(RunContext& run, const Text& url, const json::ListText& list, std::string_view path,
                reasons::Kind noEntries);

// https://pvp.qq.com/web201605/herodetail/<ename>.shtml
Text DetailPageUrl(const Text& ename);

}  // namespace qm::download
