/*
 * Joins the blinds, the placeholder, the spectrum ring, the turning cover and the painted shadow
 * into one widget and shows those that belong to the mode. On a track change the embedded artwork
 * goes to the blinds, the cover and the shadow; if there is none, a podcast's remote picture may
 * be loaded, and its arrival updates the same parts again. Changes of playing state, mode,
 * visibility and window state lead to a refresh of the spectrum feed, which decides whether the
 * analyzer has to work for this view.
 */
#include "ui/stage/VisualizerView.h"

#include "model/AccessibilityStringKey.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "playback/PlaybackStateObserver.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/RotatingAlbumCover.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/VenetianBlindTransition.h"
#include "ui/stage/CircularSpectrumVisualizer.h"
#include "ui/stage/VisualizerShadow.h"
#include "ui/stage/VisualizerSpectrumFeed.h"

#include <QActionGroup>
#include <QPaintEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace corvanel {
namespace {

// Used for both the artwork's mask and the shadow's shape, so that the two outlines agree.
constexpr double kCornerRadius = 16;

// The "music.note" symbol over an empty cover: white at 20 %, 32 px.
class PlaceholderSymbol : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor white(Qt::white);
        white.setAlphaF(0.2f);
        const QSize size(32, 32);
        const QPixmap icon = SymbolIcons::pixmap(QStringLiteral("music.note"), size, white, devicePixelRatioF());
        // The position is in logical pixels, whatever the pixmap's scale: in a 120 by 100 panel
        // the symbol lands at (44, 34).
        p.drawPixmap(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), icon);
    }
};

}  // namespace

VisualizerView::VisualizerView(PlayerControlsModel& player, PlaybackStateObserver* observer, SpectrumAnalyzer* analyzer,
                               PodcastArtworkLoader::Fetch fetch, QWidget* parent)
    : QWidget(parent), player_(player), observer_(observer) {
    observer_->setParent(this);
    shadow_ = new VisualizerShadow(this);
    connect(shadow_, &VisualizerShadow::resolved, this, &VisualizerView::shadowColorResolved);
    // The feed asks this at a refresh and is not told of changes: whatever alters mode_ or the
    // playing state must call refresh() afterwards.
    feed_ = new VisualizerSpectrumFeed(analyzer, this,
                                       [this] { return observer_->isPlaying() && mode_ == VisualizerMode::spectrum; });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(localized(AccessibilityStringKey::visualizer));
    // The loader is thus given something it can call even when the caller passed no fetch; this
    // one yields no data.
    if (!fetch)
        fetch = [](QUrl) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    podcastLoader_ = new PodcastArtworkLoader(std::move(fetch), this);

    const ThemeTokens tokens = ThemeTokens::current();
    // Sibling widgets stack in the order they are made: the placeholder lies over the blinds, and
    // the cover over the ring.
    artwork_ = new VenetianBlindTransition(VenetianBlindConfig{12, 0.03, 0.3, 0.15},
                                           {tokens.surface, tokens.accentDark}, this);
    placeholder_ = new PlaceholderSymbol(this);
    spectrum_ = new CircularSpectrumVisualizer(this);
    spectrum_->setConfiguration(SpectrumLayerConfiguration::fromView(
        1, 1.0, 10.0, {QColor(0x5B, 0xF9, 0xFF), QColor(0xC1, 0x6C, 0xFF), QColor(0x5B, 0xF9, 0xFF)}));
    spectrum_->setAnalyzer(analyzer);
    cover_ = new RotatingAlbumCover(kCoverSize, this);
    for (QWidget* child : {static_cast<QWidget*>(artwork_), placeholder_, static_cast<QWidget*>(spectrum_),
                           static_cast<QWidget*>(cover_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(&player_, &PlayerControlsModel::currentTrackChanged, this, &VisualizerView::trackChanged);
    connect(observer_, &PlaybackStateObserver::isPlayingChanged, this, [this](bool playing) {
        spectrum_->setActive(playing);
        cover_->setPlaying(playing);
        feed_->refresh();
    });
    // The picture arrives after trackChanged() has run, so the artwork and the shadow are set
    // again. currentArtworkData() checks that it belongs to the current track.
    connect(podcastLoader_, &PodcastArtworkLoader::changed, this, [this] {
        applyArtwork();
        shadow_->follow(currentArtworkData());
    });
    // The connection above hears only later changes, so the present state is passed on by hand.
    spectrum_->setActive(observer_->isPlaying());
    cover_->setPlaying(observer_->isPlaying());
    setPanelSize(panelSize_);
    // Called directly because setMode() would take the default mode_ as no change and return.
    applyMode();
    trackChanged();
}

// The feed leaves the analyzer as it goes with the view.
VisualizerView::~VisualizerView() = default;

void VisualizerView::setPanelSize(const QSize& size) {
    // Negative sides become 0: a size of -5 by 40 gives a panel of 0 by 40 and a widget of 32 by
    // 72.
    panelSize_ = size.expandedTo(QSize(0, 0));
    setFixedSize(panelSize_ + QSize(2 * kOverhang, 2 * kOverhang));
}

QRect VisualizerView::panelRect() const { return QRect(QPoint(kOverhang, kOverhang), panelSize_); }

void VisualizerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect panel = panelRect();
    artwork_->setGeometry(panel);
    placeholder_->setGeometry(panel);
    spectrum_->setGeometry(rect());  // the ring reaches beyond the panel
    const QSize cover = cover_->sizeHint();
    // QRect::center() rounds down: for a 120 px wide panel starting at 16 it gives 75, while the
    // middle lies at 76. The added point makes up for that.
    cover_->setGeometry(QRect(panel.center() - QPoint(cover.width() / 2, cover.height() / 2) + QPoint(1, 1), cover));
    // Rounded corners for the cover: the blinds are clipped to the panel's shape.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(panel.size())), kCornerRadius, kCornerRadius);
    // The mask is in the artwork's own coordinates, hence the shape starts at (0, 0) and not at
    // the panel's corner. A region consists of whole pixels, so the outline is rounded to them.
    artwork_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void VisualizerView::setMode(VisualizerMode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    applyMode();
}

void VisualizerView::applyMode() {
    const bool art = mode_ == VisualizerMode::albumArt;
    artwork_->setVisible(art);
    placeholder_->setVisible(art && !currentArtworkData());
    spectrum_->setVisible(!art);
    cover_->setVisible(!art);
    feed_->refresh();
    update();
}

QString VisualizerView::modeLabel(VisualizerMode mode) {
    return LocalizationManager::shared().localizedString(mode == VisualizerMode::albumArt
                                                             ? QStringLiteral("visualizer.albumArt")
                                                             : QStringLiteral("visualizer.spectrum"));
}

QString VisualizerView::modeSymbol(VisualizerMode mode) {
    return mode == VisualizerMode::albumArt ? QStringLiteral("photo.fill") : QStringLiteral("waveform");
}

QMenu* VisualizerView::modeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* group = new QActionGroup(menu);
    const QColor iconColor = parent ? parent->palette().color(QPalette::WindowText) : QColor(Qt::black);
    for (VisualizerMode mode : {VisualizerMode::albumArt, VisualizerMode::spectrum}) {
        QAction* action = menu->addAction(SymbolIcons::icon(modeSymbol(mode), iconColor), modeLabel(mode));
        action->setCheckable(true);
        action->setChecked(mode == mode_);
        action->setData(rawValue(mode));
        group->addAction(action);
        // The menu belongs to `parent` and can outlive the view; the guard then makes a choice do
        // nothing.
        QPointer<VisualizerView> self(this);
        connect(action, &QAction::triggered, menu, [self, mode] {
            if (self)
                Q_EMIT self->modeRequested(mode);
        });
    }
    return menu;
}

std::optional<QByteArray> VisualizerView::currentArtworkData() const {
    if (track_ && !track_->artworkData().isEmpty())
        return track_->artworkData();
    const std::optional<QUuid> id = track_ && !track_->id().isNull() ? std::optional(track_->id()) : std::nullopt;
    // The loader may still hold the picture of an earlier track, so its data counts only when its
    // track ID equals the current one. A null ID is treated as no ID.
    if (podcastLoader_->representedTrackID() == id && podcastLoader_->artworkData() &&
        !podcastLoader_->artworkData()->isEmpty())
        return podcastLoader_->artworkData();
    return std::nullopt;
}

// Asks whether the symbol would show if this view did, so the answer also holds while the view is
// hidden.
bool VisualizerView::showsPlaceholderSymbol() const { return placeholder_->isVisibleTo(this); }

void VisualizerView::trackChanged() {
    // Has to come first: the calls below take the track from track_, not from the player.
    track_ = player_.currentTrack();
    applyArtwork();
    shadow_->follow(currentArtworkData());
    loadPodcastArtwork();
}

void VisualizerView::applyArtwork() {
    const auto data = currentArtworkData();
    std::optional<QUuid> id;
    if (track_ && !track_->id().isNull())
        id = track_->id();
    artwork_->setTrack(data, id, player_.lastTrackChangeDirection());
    cover_->setArtworkData(data);
    placeholder_->setVisible(mode_ == VisualizerMode::albumArt && !data);
}

void VisualizerView::loadPodcastArtwork() {
    std::optional<PodcastArtworkIdentity> identity;
    if (track_ && !track_->id().isNull())
        identity = PodcastArtworkIdentity{track_->id(), podcastRemoteArtworkURL(track_.get())};
    // A repeated signal for the same episode and URL ends here and starts no second load.
    if (identity == podcastIdentity_)
        return;
    // Stored even when there is nothing to load, so going from episode A to another track and back
    // to A counts as a change and asks for A's picture again.
    podcastIdentity_ = identity;
    // An identity is made only from a track with an ID, so track_ is not null once the first test
    // has passed.
    if (!identity || !identity->remoteURL || !track_->artworkData().isEmpty())
        return;
    podcastLoader_->load(identity->trackID, std::nullopt, identity->remoteURL);
}

void VisualizerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    feed_->watchWindow();
    feed_->refresh();
}

void VisualizerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    feed_->refresh();
}

void VisualizerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The view gets this event itself only when it is a top-level window; otherwise the feed's
    // event filter sees it on the window.
    if (event->type() == QEvent::WindowStateChange)
        feed_->refresh();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Without artwork the shadow has the theme's accent, which may have changed with the
        // palette or style; with artwork it is left alone.
        if (!currentArtworkData())
            shadow_->followAccent();
    }
}

void VisualizerView::paintEvent(QPaintEvent* event) {
    const bool art = mode_ == VisualizerMode::albumArt;
    // The mode picks the shape and also, passed on as `rounded`, its outline: the panel's rounded
    // rectangle, or a circle 85 px across behind the turning cover.
    const QRectF shape = art ? QRectF(panelRect())
                             : QRectF(QPointF(panelRect().center()) - QPointF(kCoverSize / 2.0, kCoverSize / 2.0),
                                      QSizeF(kCoverSize, kCoverSize));
    QPainter p(this);
    shadow_->paint(p, shape, art, kCornerRadius, devicePixelRatioF(), event->rect());
}

}  // namespace corvanel
