#include "app/desktop/mp3_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include "reasons/reasons.h"

namespace qm::app {
namespace {

// The player's own words are the media framework's English: the kind of error says enough.
QString PlayFailure(QMediaPlayer::Error error)
{
    const reasons::Kind kind = error == QMediaPlayer::FormatError         ? reasons::Kind::FormatUnsupported
                               : error == QMediaPlayer::AccessDeniedError ? reasons::Kind::AccessDenied
                               : error == QMediaPlayer::ResourceError     ? reasons::Kind::FileUnreadable
                                                                          : reasons::Kind::SoundUnplayable;
    return QString::fromStdString(reasons::Render(kind));
}

}  // namespace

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
                [this](QMediaPlayer::Error error, const QString&) { emit playFailed(PlayFailure(error)); });
    }
    // The file keeps its name from sample to sample: clear the source so the player
    // really opens the new content.
    player_->stop();
    player_->setSource(QUrl());
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

}  // namespace qm::app
