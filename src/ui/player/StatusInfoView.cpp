/*
 * Shows two rolling texts in one row, a file's audio quality and the playback state, and updates
 * them from separate signals. The state is a direct translation of what the observer reports. The
 * quality is decided from the file's extension where that is enough; otherwise a pool thread
 * counts the channels and posts the answer back to the main thread. A generation number, raised at
 * each track change, ties an answer to the track it was asked for. Widgets and members are touched
 * on the main thread only.
 */
#include "ui/player/StatusInfoView.h"

#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "platform/media/AudioChannelCount.h"
#include "playback/PlaybackStateObserver.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/VerticalRollingBanner.h"
#include "ui/player/PlayerControlLogic.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QFontMetrics>
#include <algorithm>

namespace corvanel {
namespace {

// A pool of its own, with at most two reads at once, keeps slow files from filling the global pool
// when tracks are skipped quickly; further reads wait in its queue.
QThreadPool& channelPool() {
    static QThreadPool pool;
    pool.setMaxThreadCount(2);
    return pool;
}

// Both banners share font, duration and the one-line limit and differ only in colour and
// alignment, so they roll alike.
VerticalRollingBanner::Configuration bannerConfig(const QColor& color, Qt::Alignment alignment) {
    VerticalRollingBanner::Configuration c;
    c.animationDuration = 0.3;
    c.font = ThemeTokens::systemFont(12);
    c.textColor = color;
    c.alignment = alignment;
    c.lineLimit = 1;
    return c;
}

}  // namespace

StatusInfoView::StatusInfoView(PlayerControlsModel& player, PlaybackStateObserver* observer, bool showQuality,
                               ChannelCounter counter, QWidget* parent)
    : QWidget(parent),
      player_(player),
      observer_(observer),
      showQuality_(showQuality),
      counter_(counter ? std::move(counter) : ChannelCounter(&audioChannelCount)) {
    // The observer must not be null. As a child it is deleted along with this view, whereas
    // player_ is only referenced and stays the caller's.
    observer_->setParent(this);
    const ThemeTokens tokens = ThemeTokens::current();
    playbackStatusText_ = LocalizationManager::shared().localizedString(QStringLiteral("statusInfo.playbackState.ready"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A whole line of the 12 px font, descenders included.
    const int lineHeight = std::max(12, QFontMetrics(ThemeTokens::systemFont(12)).height());
    quality_ = new VerticalRollingBanner(bannerConfig(tokens.secondaryText, Qt::AlignLeft), this);
    quality_->setFixedHeight(lineHeight);
    state_ = new VerticalRollingBanner(bannerConfig(tokens.secondaryText, Qt::AlignRight), this);
    state_->setFixedHeight(lineHeight);
    // The state is never cut (the disc's column is 120 wide and some
    // languages' "Paused" is long): its banner fits its text, see
    // updateState, and the quality gives way to it.
    quality_->setMinimumWidth(0);
    row->addWidget(quality_);
    row->addStretch(1);
    row->addWidget(state_);
    connect(&player_, &PlayerControlsModel::currentTrackChanged, this, &StatusInfoView::updateQuality);
    connect(observer_, &PlaybackStateObserver::stateChanged, this, &StatusInfoView::updateState);
    updateQuality();
    updateState();
    // Needed after the first updateQuality(): when that starts a background read it returns
    // without a layout, and this call hides the still empty quality banner.
    layoutBanners();
}

// The quality is kept up to date even while it is hidden, so turning it on needs only a new layout
// and no new read of the file.
void StatusInfoView::setShowQuality(bool show) {
    if (showQuality_ == show)
        return;
    showQuality_ = show;
    layoutBanners();
}

void StatusInfoView::layoutBanners() {
    // The quality banner is shown only when it is wanted and there is a text for it; an empty one
    // is hidden rather than left as a blank widget in the row.
    quality_->setVisible(showQuality_ && !audioQuality_.isEmpty());
    state_->setAlignment(showQuality_ ? Qt::AlignRight : Qt::AlignHCenter);
    // The cast is sound because the constructor installs a QHBoxLayout on this widget.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Without the quality the state text sits centred between two spacers.
    row->setStretchFactor(state_, showQuality_ ? 0 : 1);
}

void StatusInfoView::updateQuality() {
    // Raised before anything else, also when the extension settles the matter. If track A's read
    // began as 4 and track B is settled at once as 5, A's late answer finds 5 and cannot overwrite
    // B's text.
    ++qualityGeneration_;
    const auto track = player_.currentTrack();
    std::optional<QString> path;
    if (track) {
        // A local file gives its native path; any other address gives just its path part, enough
        // to look at the extension.
        if (const auto url = track->fileURL(); url && url->isLocalFile())
            path = url->toLocalFile();
        else if (url)
            path = url->path();
    }
    auto& texts = LocalizationManager::shared();
    // A value settles the quality without opening the file, and the kind none stands for no label
    // at all. No value means that the extension alone cannot tell.
    const auto byExtension = qualityFromExtension(path);
    if (byExtension) {
        audioQuality_ = *byExtension == AudioQualityKind::none ? QString() : texts.localizedString(audioQualityKey(*byExtension));
        quality_->setContent(audioQuality_);
        layoutBanners();
        return;
    }
    // The channel count is read off the main thread; an answer for an older
    // track is dropped.
    const quint64 generation = qualityGeneration_;
    QPointer<StatusInfoView> self(this);
    // The worker gets its own copies of the counter and the path, so it reads no member of a view
    // that the main thread may change or delete meanwhile.
    ChannelCounter counter = counter_;
    const QString file = *path;
    channelPool().start([self, generation, counter, file] {
        const std::optional<int> channels = counter(file);
        // The answer is posted to the application object, which outlives the view in normal use.
        // The worker merely carries the QPointer along; it is tested and followed in the posted
        // call, on the main thread, where the view is also deleted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, channels] {
                if (!self || self->qualityGeneration_ != generation)
                    return;
                // When the count could not be read, two channels are assumed.
                const auto kind = qualityFromChannelCount(channels.value_or(2));
                self->audioQuality_ = LocalizationManager::shared().localizedString(audioQualityKey(kind));
                self->quality_->setContent(self->audioQuality_);
                self->layoutBanners();
            },
            Qt::QueuedConnection);
    });
}

void StatusInfoView::updateState() {
    const ThemeTokens tokens = ThemeTokens::current();
    const auto& state = observer_->state();
    playbackStatusText_ = LocalizationManager::shared().localizedString(playbackStatusKey(state));
    // While playing, the accent is used in the form readableOn() gives it against the player
    // background; in the other states the text keeps the quieter secondary colour.
    state_->setTextColor(state.isPlaying() ? readableOn(tokens.accent, tokens.playerBackground) : tokens.secondaryText);
    state_->setContent(playbackStatusText_);
    // Taken after setContent(), so that the hint measures the new text: a hint of 48 gives 60, one
    // of 85 gives 85. The floor of 60 keeps short states from making the column jump.
    state_->setMinimumWidth(std::max(60, state_->sizeHint().width()));
}

}  // namespace corvanel
