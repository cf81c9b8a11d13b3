#pragma once

#include <string>
#include <vector>

#include "catalog/catalogues.h"
#include "tests/support/local_server.h"
#include "tests/support/recording_window.h"

namespace qm::test {

// The hand-written miniature of the game's site under fixture/: three heroes
//   901 岩石  seven skins of each kind, five skill icons, story and history, voices
//             with escapes, two voice lines and two cards leading to one file name;
//   902 淺嘰  (trail bytes equal to "\\") 13 posters and mobile pictures but 3 skin
//             heads, skill icon 3 missing, no history block, the 病变 story;
//   903 老"将 the old page title, no head picture, pictures answered by HTML or 500,
//             a voice file that is no JSON;
// items and inscriptions with awkward names. Detail pages are served as GBK.
void ServeHeroSite(LocalServer& server);
// The fixture site, started once and shared by every test of the process.
LocalServer& SharedHeroSite();

// The body every fixture picture answers with.
std::string PictureBytes(const std::string& path);

// Loads the three catalogues as start-up does.
catalog::Catalogues LoadCatalogues();

// Every folder ("path/") and file ("path size hash") under root, sorted, UTF-8 paths.
std::vector<std::string> TreeManifest(const std::string& root);

// The lines of a text file kept with the tests (comments and blank lines skipped).
std::vector<std::string> ExpectedLines(const std::string& name);
// Rewrites it when QM_UPDATE_EXPECTED is set; returns whether it did.
bool UpdateExpected(const std::string& name, const std::vector<std::string>& lines);

std::string Fixture(const std::string& name);

}  // namespace qm::test
