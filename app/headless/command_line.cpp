/*
 * Turns the arguments after the program's name into one Command value, giving mistakes back as a
 * UsageError instead of printing or throwing. ParseCommandLine settles version and help first,
 * then passes what follows the command word to that command's parser. The download and thumbnails
 * parsers share TakeDirectory, which may use up two arguments and so moves their loop index.
 * IsHeadless is a separate test on the first argument alone and parses nothing.
 */
#include "app/headless/command_line.h"

#include <array>

namespace qm::headless {
namespace {

using download::Kind;

// IsHeadless accepts words without a dash before it looks here, so the dashed entries are the ones
// that decide: "--version" is a command, "-platform" is not.
constexpr std::array<std::string_view, 6> CommandWords{"download", "list", "thumbnails", "--help", "-h", "--version"};

bool IsHelp(std::string_view argument)
{
    return argument == "--help" || argument == "-h";
}

// Leaves showUsage false; ParseCommandLine turns it on for an unknown command word only.
UsageError Unknown(std::string_view what, std::string_view argument)
{
    return {std::string(what) + std::string(argument)};
}

// With Other and Missing, TakeDirectory has changed neither the index nor the directory.
enum class DirectoryArgument { Other, Taken, Missing };

// "--dir DIR" or "--dir=DIR" at arguments[i]: the folder is taken, and i moves past it.
DirectoryArgument TakeDirectory(std::span<const std::string_view> arguments, std::size_t& i,
                                std::optional<std::string>& directory)
{
    const std::string_view argument = arguments[i];
    if (argument == "--dir") {
        // Only an absent or empty value counts as missing. The next argument is taken whatever it
        // looks like, so "--dir --quiet" names a folder "--quiet".
        if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
            return DirectoryArgument::Missing;
        }
        // Stops on the value, and the caller's own ++i then steps past it: for "--dir out all", i
        // goes from 0 to 1 here and the loop goes on at 2 with "all".
        directory = std::string(arguments[++i]);
        return DirectoryArgument::Taken;
    }
    if (argument.starts_with("--dir=")) {
        // 6 is the length of "--dir=", so an argument of just that size has no folder after it.
        if (argument.size() == 6) {
            return DirectoryArgument::Missing;
        }
        directory = std::string(argument.substr(6));
        return DirectoryArgument::Taken;
    }
    return DirectoryArgument::Other;
}

constexpr const char* MissingDirectory = "--dir 后缺少目录";

Command ParseDownload(std::span<const std::string_view> arguments)
{
    DownloadCommand command;
    bool quiet = false;
    bool verbose = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (const DirectoryArgument dir = TakeDirectory(arguments, i, command.directory);
            dir != DirectoryArgument::Other) {
            if (dir == DirectoryArgument::Missing) {
                return UsageError{MissingDirectory};
            }
        } else if (argument == "--quiet" || argument == "-q") {
            quiet = true;
        } else if (argument == "--verbose" || argument == "-v") {
            verbose = true;
        } else if (argument == "all") {
            // Relies on the Kind values running from 0 to KindCount - 1 without a gap.
            for (std::size_t k = 0; k < download::KindCount; ++k) {
                command.kinds.Add(static_cast<Kind>(k));
            }
        } else if (const std::optional<Kind> kind = download::KindNamed(argument)) {
            command.kinds.Add(*kind);
        } else if (argument.starts_with("-")) {
            return Unknown("未知的选项：", argument);
        } else {
            return Unknown("未知的类型：", argument);
        }
    }
    // Checked after the loop, so the order of the two options does not matter, and repeating one
    // of them is no error.
    if (quiet && verbose) {
        return UsageError{"--quiet 与 --verbose 不能同时使用"};
    }
    if (command.kinds.Empty()) {
        return UsageError{"请指定要下载的类型"};
    }
    command.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    return command;
}

Command ParseList(std::span<const std::string_view> arguments)
{
    ListCommand command;
    std::optional<catalog::CatalogueKind> list;
    for (const std::string_view argument : arguments) {
        std::optional<catalog::CatalogueKind> named;
        if (argument == "heroes") {
            named = catalog::CatalogueKind::Heroes;
        } else if (argument == "items") {
            named = catalog::CatalogueKind::Items;
        } else if (argument == "inscriptions") {
            named = catalog::CatalogueKind::Inscriptions;
        }
        if (argument == "--json") {
            command.json = true;
        } else if (named && list) {
            // A second list is refused even when it repeats the first, as in "heroes heroes".
            return UsageError{"只能指定一个列表"};
        } else if (named) {
            list = named;
        } else if (argument.starts_with("-")) {
            return Unknown("未知的选项：", argument);
        } else {
            return Unknown("未知的列表：", argument);
        }
    }
    if (!list) {
        return UsageError{"请指定列表：heroes、items 或 inscriptions"};
    }
    command.list = *list;
    return command;
}

Command ParseThumbnails(std::span<const std::string_view> arguments)
{
    ThumbnailsCommand command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (const DirectoryArgument dir = TakeDirectory(arguments, i, command.directory);
            dir != DirectoryArgument::Other) {
            if (dir == DirectoryArgument::Missing) {
                return UsageError{MissingDirectory};
            }
        } else if (argument.starts_with("-")) {
            return Unknown("未知的选项：", argument);
        } else {
            return Unknown("多余的参数：", argument);
        }
    }
    return command;
}

}  // namespace

bool IsHeadless(std::span<const std::string_view> arguments)
{
    // No arguments at all means the window.
    if (arguments.empty()) {
        return false;
    }
    if (!arguments.front().starts_with('-')) {
        return true;
    }
    for (const std::string_view word : CommandWords) {
        if (arguments.front() == word) {
            return true;
        }
    }
    return false;
}

Command ParseCommandLine(std::span<const std::string_view> arguments)
{
    if (arguments.empty()) {
        return UsageError{"缺少命令"};
    }
    const std::string_view command = arguments.front();
    const std::span<const std::string_view> rest = arguments.subspan(1);
    if (command == "--version") {
        return VersionCommand{};
    }
    if (IsHelp(command)) {
        return HelpCommand{};
    }
    // Help wins wherever it stands and before anything else is checked, so "download --bogus -h"
    // gives help rather than a usage error, and so does an unknown command followed by "--help".
    for (const std::string_view argument : rest) {
        if (IsHelp(argument)) {
            return HelpCommand{};
        }
    }
    if (command == "download") {
        return ParseDownload(rest);
    }
    if (command == "list") {
        return ParseList(rest);
    }
    if (command == "thumbnails") {
        return ParseThumbnails(rest);
    }
    UsageError unknown = Unknown("未知的命令：", command);
    unknown.showUsage = true;
    return unknown;
}

}  // namespace qm::headless
