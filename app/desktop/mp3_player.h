#pragma once

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

namespace qm::app {

// Plays MP3 files. The media stack is slow to start (its plug-in registry), so the
// player is made on the first file, not with the window.
class Mp3Player : public QObject {
    Q_OBJECT

public:
    explicit Mp3Player(QObject* parent = nullptr);

    void PlayMp3File(const QString& path);
    // Null until the first file.
    QMediaPlayer* Player() const { return player_; }

signals:
    // The player could not play (no audio device, a file it cannot decode).
    void playFailed(const QString& reason);

private:
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
};

}  // namespace qm::app
