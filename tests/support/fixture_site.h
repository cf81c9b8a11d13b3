#pragma once

#include <string>

#include "tests/support/local_server.h"

namespace qm::test {

// Serves a hand-written miniature of the game's site kept as files in `folder`:
// the three catalogues, detail pages (written in UTF-8, served as GBK as the site does),
// voice lists, the card list, and every picture named in pictures.txt. The third hero's
// voice list answers 500 and some of its pictures answer with HTML, as real servers do.
void ServeFixtureSite(LocalServer& server, const std::string& folder);

// The body every fixture picture answers with.
std::string FixturePictureBytes(const std::string& path);

}  // namespace qm::test
