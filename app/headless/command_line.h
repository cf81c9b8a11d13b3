#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "catalog/catalogues.h"
#include "download/run_request.h"

namespace qm::headless {

// How much a download says on stdout; failures go to stderr whatever is chosen.
enum class Verbosity {
    Quiet,    // nothing
    Normal,   // a progress line on a terminal, a line per run otherwise, then a summary
    Verbose,  // every caption the window would show, one per line, then the summary
};

struct HelpCommand {};
struct VersionCommand {};

struct DownloadCommand {
    std::optional<std::string> directory;  // the run directory; the window's choice without it
    Verbosity verbosity = Verbosity::Normal;
    download::KindSet kinds;
};

struct ListCommand {
    catalog::CatalogueKind list = catalog::CatalogueKind::Heroes;
    bool json = false;
};

struct ThumbnailsCommand {
    std::optional<std::string> directory;  // the run directory; the window's choice without it
};

struct UsageError {
    std::string message;     // UTF-8, for stderr
    bool showUsage = false;  // the whole usage follows: the command itself was not known
};

using Command = std::variant<HelpCommand, VersionCommand, DownloadCommand, ListCommand, ThumbnailsCommand, UsageError>;

// Whether the arguments (argv without the program's name) ask for a command rather than
// the window: a command word, or any first argument that is not an option (an unknown
// command is a usage error, never the window). Options such as Qt's -platform are the
// window's.
bool IsHeadless(std::span<const std::string_view> arguments);

// The arguments after the program's name.
Command ParseCommandLine(std::span<const std::string_view> arguments);

}  // namespace qm::headless
