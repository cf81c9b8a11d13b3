#pragma once

#include "text/types.h"

namespace qm::text {

// A name taken from downloaded data made into one path component: "\\" and "/" become
// their full-width forms, control characters (0x00-0x1F, 0x7F) become "＿", and a lead
// byte without its trail byte goes when what would follow it (a replacement, or whatever
// is joined after the name) could pair with it. A name that is then "." or ".." becomes
// full-width dots, so no such name reaches outside the folder it is written into.
// Everything else stays; the result may be empty.
Text SafeName(const Text& name);

// SafeName(name), or SafeName(fallback) when that is empty, so that a name never
// shrinks to nothing and leaves only its extension, a hidden file.
Text SafeNameOr(const Text& name, const Text& fallback);

}  // namespace qm::text
