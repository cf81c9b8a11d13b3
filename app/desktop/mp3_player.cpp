#include "app/desktop/mp3_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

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
        connect(player_, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString& reason) { emit playFailed(reason); });
    }
    // The file keeps its name from sample to sample: clear the source so the player
    // really opens the new content.
    player_->stop();
    player_->setSource(QUrl());
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

}  // namespace qm::app
