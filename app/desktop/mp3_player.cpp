#include "app/desktop/mp3_player.h"

#include <QAudioOutput>
#include <QIODevice>
#include <QMediaPlayer>
#include <QUrl>

#include <utility>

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

Mp3Player::~Mp3Player()
{
    // The media player reads the device until it is stopped.
    if (player_) {
        player_->stop();
        player_->setSource(QUrl());
    }
}

void Mp3Player::Prepare()
{
    if (player_ && failed_) {
        // After a failure the media stack may still report on the content it gave up on
        // ("internal data stream error" after "could not determine type"): a fresh player
        // hears none of it.
        player_->disconnect(this);
        player_->stop();
        player_->setSource(QUrl());
        player_->deleteLater();
        output_->deleteLater();
        player_ = nullptr;
        output_ = nullptr;
        failed_ = false;
    }
    if (!player_) {
        player_ = new QMediaPlayer(this);
        output_ = new QAudioOutput(this);
        player_->setAudioOutput(output_);
        connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
            failed_ = true;
            if (owner_) {
                Finish(false, PlayFailure(error));
            } else {
                emit playFailed(PlayFailure(error));
            }
        });
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && owner_) {
                Finish(true, {});
            }
        });
    }
    // Whoever played before is told its sound is over.
    if (owner_) {
        Finish(false, {});
    }
    // The sample keeps its file name from sample to sample: clearing the source makes the
    // player really open the new content. It also lets go of the previous device.
    player_->stop();
    player_->setSource(QUrl());
    device_.reset();
}

void Mp3Player::Finish(bool reachedEnd, const QString& failure)
{
    const QObject* owner = std::exchange(owner_, nullptr);
    emit ended(owner, reachedEnd, failure);
}

void Mp3Player::PlayMp3File(const QString& path)
{
    Prepare();
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

void Mp3Player::PlayDevice(std::unique_ptr<QIODevice> device, const QObject* owner)
{
    Prepare();
    device_ = std::move(device);
    owner_ = owner;
    // The name tells the media stack the kind of content; nothing is opened by it.
    player_->setSourceDevice(device_.get(), QUrl(QStringLiteral("voice.mp3")));
    player_->play();
}

void Mp3Player::Stop(const QObject* owner)
{
    if (!player_ || !owner || owner_ != owner) {
        return;
    }
    owner_ = nullptr;
    player_->stop();
    player_->setSource(QUrl());
    device_.reset();
}

}  // namespace qm::app
