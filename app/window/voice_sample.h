#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <stop_token>

#include "app/desktop/mp3_player.h"
#include "text/types.h"

class QThread;

namespace qm::app {

// A hero's voice sample: fetched from the image server off the GUI thread, written to a
// per-user cache file (replacing the previous sample) and then played. An empty or
// failed download plays nothing and leaves the previous file as it was. While one fetch
// runs, the latest further request waits for it.
class VoiceSample : public QObject {
    Q_OBJECT

public:
    explicit VoiceSample(QObject* parent = nullptr);
    ~VoiceSample() override;

    void Request(const text::Text& ename);
    // The cache file every sample is written to.
    static QString SampleFile();
    Mp3Player* Player() { return &player_; }

signals:
    // After the file for `ename` is written and handed to the player.
    void samplePlaying(const QString& path);
    // After a request that gave no playable file, or a file the player could not play.
    void sampleFailed(const QString& reason);

private:
    void Start(const text::Text& ename);
    void Finished(const QString& failure);

    Mp3Player player_;
    QThread* fetch_ = nullptr;
    std::stop_source closing_;
    std::optional<text::Text> waiting_;
};

}  // namespace qm::app
