/*
 * Downloads one sound at a time on a worker thread, writes it to a single cache file and plays it.
 * A request starts a fetch at once or, while fetch_ is set, is parked in waiting_. The worker
 * posts its outcome back as a queued call to Finished, which plays or reports it and then starts
 * the parked name. The worker touches neither fetch_ nor waiting_.
 */
#include "app/window/voice_sample.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "catalog/catalogues.h"
#include "http/get_bytes.h"
#include "transfer/answer_limits.h"

#include "reasons/reasons.h"

namespace qm::app {

VoiceSample::VoiceSample(QObject* parent)
    : QObject(parent)
{
    connect(&player_, &Mp3Player::playFailed, this, &VoiceSample::sampleFailed);
}

VoiceSample::~VoiceSample()
{
    // A fetch still going ends at once rather than keep the closing window waiting.
    closing_.request_stop();
    // The worker uses this object to post its result, and a QThread must not be deleted while
    // running, so it has to end first.
    if (fetch_) {
        fetch_->wait();
        delete fetch_;
    }
}

QString VoiceSample::SampleFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/voice-sample.mp3");
}

void VoiceSample::Request(const text::Text& ename)
{
    if (fetch_) {
        // Replaces a name already waiting: with A running, requests for B and then C fetch only C
        // after A.
        waiting_ = ename;
        return;
    }
    Start(ename);
}

void VoiceSample::Start(const text::Text& ename)
{
    const text::Text url =
        "http://" + std::string(catalog::ImageHost) + "/images/yxzj/img201606/voice/" + ename + ".mp3";
    const QString path = SampleFile();
    fetch_ = QThread::create([this, url, path, stop = closing_.get_token()] {
        const http::FetchResult fetched = http::HttpGet(url, {transfer::SoundCap, true, true, stop});
        const auto say = [](reasons::Kind kind, const reasons::Details& details = {}) {
            return QString::fromStdString(reasons::Render(kind, details));
        };
        const QString folder = QFileInfo(path).absolutePath();
        QString failure;
        if (!fetched.Good()) {
            failure = QString::fromStdString(fetched.Failure());
        } else if (fetched.body.empty()) {
            failure = say(reasons::Kind::EmptyAnswer);
        } else if (!QDir().mkpath(folder)) {
            failure = say(reasons::Kind::CannotCreateFolder, {.path = folder.toStdString()});
        } else {
            // Written aside and renamed into place: the player never reads half a file.
            QSaveFile file(path);
            // commit comes last, so a failed open or short write never replaces the previous
            // sample.
            const bool written = file.open(QIODevice::WriteOnly)
                                 && file.write(reinterpret_cast<const char*>(fetched.body.data()),
                                               static_cast<qint64>(fetched.body.size()))
                                        == static_cast<qint64>(fetched.body.size())
                                 && file.commit();
            if (!written) {
                failure = say(reasons::Kind::CannotWrite, {.path = path.toStdString()});
            }
        }
        // Queued because Finished waits for this thread, which could not wait for itself.
        QMetaObject::invokeMethod(
            this, [this, failure] { Finished(failure); }, Qt::QueuedConnection);
    });
    fetch_->setObjectName(QStringLiteral("voice-sample"));
    fetch_->start();
}

void VoiceSample::Finished(const QString& failure)
{
    // The queued call can arrive before the thread has fully ended.
    fetch_->wait();
    delete fetch_;
    fetch_ = nullptr;
    if (failure.isEmpty()) {
        player_.PlayMp3File(SampleFile());
        emit samplePlaying(SampleFile());
    } else {
        emit sampleFailed(failure);
    }
    if (waiting_) {
        // Copied out because Start takes a reference, which reset would leave dangling.
        const text::Text next = *waiting_;
        waiting_.reset();
        Start(next);
    }
}

}  // namespace qm::app
