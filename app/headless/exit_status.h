#pragma once

namespace qm::headless {

// What the commands end with; scripts rely on these numbers (the manual lists them).
enum ExitStatus : int {
    ExitOk = 0,
    ExitSomeFailed = 1,            // some file did not arrive or could not be written; some picture
                                   // or folder could not be read
    ExitUsage = 2,                 // the command line asked for something unknown
    ExitCatalogueUnavailable = 3,  // a list could not be loaded
    ExitTreeBusy = 4,              // another run holds the same output tree
    ExitCacheUnusable = 5,         // the thumbnail cache cannot be written
    // A run stopped by signal N ends as 128 + N, by that signal itself where possible.
    ExitSignalBase = 128,
};

}  // namespace qm::headless
