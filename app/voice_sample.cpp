/*
 * Fetches a voice sample over HTTP on a worker thread, saves it to one fixed cache file and plays
 * that file. Request either starts a fetch or parks the name in waiting_. The worker posts
 * Finished back to the object's thread, which frees the worker, plays the file or reports failure,
 * and then starts the parked name. fetch_ stays non-null until Finished, so one fetch at a time
 * writes the file.
 */
#include "app/voice_sample.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "catalog/catalogues.h"
#include "http/get_bytes.h"

namespace qm::app {

Mp3Player::Mp3Player(QObject* parent)
    : QObject(parent)
{
}

void Mp3Player::PlayMp3File(const QString& path)
{
    if (!player_) {
        player_ = new QMediaPlayer(this);
        output_ = new QAudioOutput(this);
        player_->setAudioOutput(output_);
    }
    // The file keeps its name from sample to sample: clear the source so the player
    // really opens the new content.
    player_->stop();
    player_->setSource(QUrl());
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

VoiceSample::VoiceSample(QObject* parent)
    : QObject(parent)
{
}

VoiceSample::~VoiceSample()
{
    // The worker's lambda uses this object to post its result, so the thread must end first; the
    // wait lasts as long as the fetch does.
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
        // There is one slot and the latest name wins: while A is fetched, requests for B and then
        // C leave C waiting, and B is dropped.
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
    fetch_ = QThread::create([this, url, path] {
        const text::Bytes bytes = http::HttpGetBytes(url);
        bool written = false;
        if (!bytes.empty() && QDir().mkpath(QFileInfo(path).absolutePath())) {
            // Written aside and renamed into place: the player never reads half a file.
            QSaveFile file(path);
            written = file.open(QIODevice::WriteOnly)
                      && file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()))
                             == static_cast<qint64>(bytes.size())
                      && file.commit();
        }
        // Queued, so that Finished runs on the object's thread; called directly it would make the
        // worker wait for itself.
        QMetaObject::invokeMethod(this, [this, written] { Finished(written); }, Qt::QueuedConnection);
    });
    fetch_->setObjectName(QStringLiteral("voice-sample"));
    fetch_->start();
}

void VoiceSample::Finished(bool written)
{
    fetch_->wait();
    delete fetch_;
    fetch_ = nullptr;
    if (written) {
        player_.PlayMp3File(SampleFile());
        emit samplePlaying(SampleFile());
    } else {
        emit sampleFailed();
    }
    if (waiting_) {
        const text::Text next = *waiting_;
        waiting_.reset();
        Start(next);
    }
}

}  // namespace qm::app
