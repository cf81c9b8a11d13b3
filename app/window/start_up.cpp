#include "app/window/start_up.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QWidget>

#include <filesystem>

#include "app/gallery/output_folder.h"
#include "platform/run_directory.h"

namespace qm::app {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

// The folder the build installs to, and the one the Debian package puts the program in:
// the package is made from the same build with the prefix /usr.
bool IsInstalledCopy(const std::string& folder)
{
    for (const char* installed : {QM_INSTALL_BINDIR, "/usr/bin"}) {
        std::error_code error;
        if (std::filesystem::equivalent(folder, installed, error)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ChooseRunDirectory()
{
    // The folder chosen in the window wins over both defaults; one that cannot be made
    // any more leaves the defaults to decide, so output never lands nowhere.
    if (const QString chosen = ChosenOutputFolder(); !chosen.isEmpty() && QDir().mkpath(chosen)) {
        platform::SetRunDirectory(chosen.toStdString());
        return;
    }
    const std::string programFolder = platform::ExecutableDirectory();
    if (!IsInstalledCopy(programFolder) && platform::IsFolderWritable(programFolder)) {
        platform::SetRunDirectory(programFolder);
        return;
    }
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty()) {
        downloads = QDir::homePath();
    }
    const QString folder = downloads + QStringLiteral("/Quillmere");
    QDir().mkpath(folder);
    platform::SetRunDirectory(folder.toStdString());
}

void CloseOnTerminationSignals(QWidget* window)
{
    if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(signalPipe[0], &byte, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
}

}  // namespace qm::app
