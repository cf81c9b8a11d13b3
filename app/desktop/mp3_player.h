#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QAudioOutput;
class QIODevice;
class QMediaPlayer;

namespace qm::app {

// Plays MP3s, one at a time: a new one stops the one before. The media stack is slow to
// start (its plug-in registry), so the player is made on the first sound, not with the
// window.
class Mp3Player : public QObject {
    Q_OBJECT

public:
    explicit Mp3Player(QObject* parent = nullptr);
    ~Mp3Player() override;

    // A file of the program's own (the voice sample).
    void PlayMp3File(const QString& path);
    // An MP3 already opened and checked by the caller; the player keeps the device until
    // it plays something else. `owner` is who asked: it follows its sound through ended()
    // and may stop it.
    void PlayDevice(std::unique_ptr<QIODevice> device, const QObject* owner);
    // Stops the sound if `owner` asked for it, without a word (the owner knows).
    void Stop(const QObject* owner);
    // Whose sound plays now: null when none, or the voice sample's.
    const QObject* Owner() const { return owner_; }
    // Null until the first sound; a new one after a sound that failed.
    QMediaPlayer* Player() const { return player_; }

signals:
    // The voice sample could not play (no audio device, a file it cannot decode).
    void playFailed(const QString& reason);
    // A sound `owner` asked for is over: played to its end (`reachedEnd`), replaced by
    // another sound, or failed (`failure` says why).
    void ended(const QObject* owner, bool reachedEnd, const QString& failure);

private:
    void Prepare();
    void Finish(bool reachedEnd, const QString& failure);

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    std::unique_ptr<QIODevice> device_;
    const QObject* owner_ = nullptr;
    bool failed_ = false;
};

}  // namespace qm::app
