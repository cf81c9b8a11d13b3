#pragma once

#include "text/types.h"

namespace qm::text {

// A name taken from downloaded data made into one path component: "\\" and "/" become
// their full-width forms, and a name that is "." or ".." becomes full-width dots, so no
// such name reaches outside the folder it is written into. Everything else stays.
Text SafeName(const Text& name);

}  // namespace qm::text
