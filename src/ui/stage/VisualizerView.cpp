#include "ui/stage/VisualizerView.h"

#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "playback/PlaybackStateObserver.h"
#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/RotatingAlbumCover.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/VenetianBlindTransition.h"
#include "ui/stage/CircularSpectrumVisualizer.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

namespace corvanel {
namespace {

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
        p.drawPixmap(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), icon);
    }
};

QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

}  // namespace

VisualizerView::VisualizerView(PlayerControlsModel& player, PlaybackStateObserver* observer, SpectrumAnalyzer* analyzer,
                               PodcastArtworkLoader::Fetch fetch, QWidget* parent)
    : QWidget(parent), player_(player), observer_(observer), analyzer_(analyzer), shadowFade_(this) {
    observer_->setParent(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Visualizer"));
    if (!fetch)
        fetch = [](QUrl) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    podcastLoader_ = new PodcastArtworkLoader(std::move(fetch), this);

    const ThemeTokens tokens = ThemeTokens::current();
    artwork_ = new VenetianBlindTransition(VenetianBlindConfig{12, 0.03, 0.3, 0.15},
                                           {tokens.surface, tokens.accentDark}, this);
    placeholder_ = new PlaceholderSymbol(this);
    spectrum_ = new CircularSpectrumVisualizer(this);
    spectrum_->setConfiguration(SpectrumLayerConfiguration::fromView(
        1, 1.0, 10.0, {QColor(0x5B, 0xF9, 0xFF), QColor(0xC1, 0x6C, 0xFF), QColor(0x5B, 0xF9, 0xFF)}));
    spectrum_->setAnalyzer(analyzer_);
    cover_ = new RotatingAlbumCover(kCoverSize, this);
    for (QWidget* child : {static_cast<QWidget*>(artwork_), placeholder_, static_cast<QWidget*>(spectrum_),
                           static_cast<QWidget*>(cover_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(&player_, &PlayerControlsModel::currentTrackChanged, this, &VisualizerView::trackChanged);
    connect(observer_, &PlaybackStateObserver::isPlayingChanged, this, [this](bool playing) {
        spectrum_->setActive(playing);
        cover_->setPlaying(playing);
        updateSpectrumSubscription();
    });
    connect(podcastLoader_, &PodcastArtworkLoader::changed, this, [this] {
        applyArtwork();
        refreshShadowColor();
    });
    spectrum_->setActive(observer_->isPlaying());
    cover_->setPlaying(observer_->isPlaying());
    setPanelSize(panelSize_);
    applyMode();
    trackChanged();
}

VisualizerView::~VisualizerView() {
    if (viewer_ && analyzer_)
        analyzer_->removeViewer(viewerToken_);
}

void VisualizerView::setPanelSize(const QSize& size) {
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
    cover_->setGeometry(QRect(panel.center() - QPoint(cover.width() / 2, cover.height() / 2) + QPoint(1, 1), cover));
    // Rounded corners for the cover: the blinds are clipped to the panel's shape.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(panel.size())), kCornerRadius, kCornerRadius);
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
    updateSpectrumSubscription();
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
    if (podcastLoader_->representedTrackID() == id && podcastLoader_->artworkData() &&
        !podcastLoader_->artworkData()->isEmpty())
        return podcastLoader_->artworkData();
    return std::nullopt;
}

bool VisualizerView::showsPlaceholderSymbol() const { return placeholder_->isVisibleTo(this); }

void VisualizerView::trackChanged() {
    track_ = player_.currentTrack();
    applyArtwork();
    refreshShadowColor();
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
    if (identity == podcastIdentity_)
        return;
    podcastIdentity_ = identity;
    if (!identity || !identity->remoteURL || !track_->artworkData().isEmpty())
        return;
    podcastLoader_->load(identity->trackID, std::nullopt, identity->remoteURL);
}

void VisualizerView::updateSpectrumSubscription() {
    if (!analyzer_)
        return;
    // A minimised window shows nothing: the analysis and the ring's frames stop.
    const bool want = isVisible() && !window()->isMinimized() && observer_->isPlaying() &&
                      mode_ == VisualizerMode::spectrum;
    if (want == viewer_)
        return;
    viewer_ = want;
    if (want)
        analyzer_->addViewer(viewerToken_);
    else
        analyzer_->removeViewer(viewerToken_);
}

QColor VisualizerView::accentShadow() const {
    QColor accent = ThemeTokens::current().accent;
    accent.setAlphaF(float(kShadowOpacity));
    return accent;
}

void VisualizerView::refreshShadowColor() {
    const quint64 generation = ++shadowGeneration_;
    const auto data = currentArtworkData();
    if (!data) {
        setShadowTarget(accentShadow());
        return;
    }
    const quint64 key = ArtworkEdgeColorCache::key(*data);
    if (const auto cached = colorCache_.find(key)) {
        setShadowTarget(*cached);
        return;
    }
    const auto artworkKey = artworkCacheKey(data, QStringLiteral("visualizer-edge"));
    ArtworkDecodeCoordinator::shared().requestImage(
        data, artworkKey, ArtworkEdgeColor::kThumbnailSide, this, [this, generation, key](const QImage& image) {
            // The track (or its artwork) changed meanwhile: this colour is stale.
            if (generation != shadowGeneration_)
                return;
            QColor color = ArtworkEdgeColor::extract(image).value_or(ThemeTokens::current().accent);
            color.setAlphaF(float(kShadowOpacity));
            colorCache_.insert(key, color);
            setShadowTarget(color);
        });
}

void VisualizerView::setShadowTarget(const QColor& color) {
    targetShadow_ = color;
    Q_EMIT shadowColorResolved();
    if (!isVisible()) {
        shadowFade_.stop();
        shadowColor_ = color;
        update();
        return;
    }
    fadeFrom_ = shadowColor_;
    shadowFade_.start(
        kShadowFade,
        [this](double t) {
            shadowColor_ = mix(fadeFrom_, targetShadow_, t);
            update();
        },
        {}, Easing::easeInOut);
}

void VisualizerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window it sits in says when it is minimised.
    if (window() != this && watchedWindow_ != window()) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    updateSpectrumSubscription();
}

bool VisualizerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange)
        updateSpectrumSubscription();
    return QWidget::eventFilter(watched, event);
}

void VisualizerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateSpectrumSubscription();
}

void VisualizerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        updateSpectrumSubscription();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        if (!currentArtworkData())
            setShadowTarget(accentShadow());
    }
}

void VisualizerView::paintEvent(QPaintEvent*) {
    if (shadowColor_.alpha() == 0)
        return;
    // The shadow's blurred shape is made once per mode and size; a paint only tints it.
    const bool art = mode_ == VisualizerMode::albumArt;
    const QRectF shape = art ? QRectF(panelRect())
                             : QRectF(QPointF(panelRect().center()) - QPointF(kCoverSize / 2.0, kCoverSize / 2.0),
                                      QSizeF(kCoverSize, kCoverSize));
    const qreal dpr = devicePixelRatioF();
    const QString look = QStringLiteral("%1.%2x%3@%4")
                             .arg(art ? QStringLiteral("panel") : QStringLiteral("cover"))
                             .arg(shape.width())
                             .arg(shape.height())
                             .arg(dpr);
    if (look != shadowGlowKey_) {
        QImage mask(QSize(int(std::ceil(shape.width() * dpr)), int(std::ceil(shape.height() * dpr))),
                    QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(dpr);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setPen(Qt::NoPen);
            m.setBrush(Qt::white);
            if (art)
                m.drawRoundedRect(QRectF(QPointF(0, 0), shape.size()), kCornerRadius, kCornerRadius);
            else
                m.drawEllipse(QRectF(QPointF(0, 0), shape.size()));
        }
        shadowGlow_ = GlowRenderer::blurredAlpha(mask, kShadowRadius * dpr);
        shadowGlowKey_ = look;
        shadowTinted_ = QImage();
    }
    if (shadowGlow_.isNull())
        return;
    // The spectrum above repaints this every frame; the tint changes only while the colour fades.
    if (shadowTinted_.isNull() || shadowTintedColor_ != shadowColor_) {
        QImage tinted(shadowGlow_.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(shadowColor_);
        {
            QPainter t(&tinted);
            t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            t.drawImage(0, 0, shadowGlow_);
        }
        tinted.setDevicePixelRatio(dpr);
        shadowTinted_ = tinted;
        shadowTintedColor_ = shadowColor_;
    }
    const double pad = GlowRenderer::margin(kShadowRadius * dpr) / dpr;
    QPainter p(this);
    p.drawImage(shape.topLeft() - QPointF(pad, pad), shadowTinted_);
}

}  // namespace corvanel
