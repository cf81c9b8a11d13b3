#pragma once

#include <string>

#include "catalog/catalogues.h"

namespace qm::headless {

// The texts the commands share, in UTF-8.

// "英雄列表加载失败：<reason>"; the reason as the loader gave it (UTF-8).
std::string CatalogueFailureText(catalog::CatalogueKind list, const std::string& reason);

// What --help prints.
std::string HelpText();

// The one line said when the window has no display to open on.
std::string NoDisplayText();

// What --version prints: "quillmere 1.2.0".
std::string VersionText();

}  // namespace qm::headless
