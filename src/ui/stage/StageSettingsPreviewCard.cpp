/*
 * Loops a short sample song through the stage engine and shows the result in an embedded scene
 * host. Showing the card starts a ticker subscription and hiding it ends it; each tick turns
 * wall-clock seconds into a song position, builds a snapshot from the sample lines and a computed
 * spectrum, and passes it to the host with the skin's colours. The song position depends on the
 * wall clock, the scene's clock on the time since the card's first tick. The card itself paints
 * the background and the dark screen, over which the host and the labels lie as child widgets.
 */
#include "ui/stage/StageSettingsPreviewCard.h"

#include "model/ColorHex.h"
#include "model/LocalizationManager.h"
#include "player/PlayerStageScenePreferenceTitles.h"
#include "platform/dispatch/Clock.h"
#include "stage/StageAudioSnapshot.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemedScreenBackground.h"
#include "ui/stage/StageSceneHostView.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// Wall-clock time in millisecond steps. Changing the system clock moves the song position but not
// the scene's clock, which tick() takes from its `now` argument.
double secondsSinceReferenceNow() {
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

StageTrackSnapshot previewTrack() {
    StageTrackSnapshot track;
    track.title = QStringLiteral("Preview Song");
    track.artist = QStringLiteral("Kavio");
    track.duration = StageSettingsPreviewCard::kSongSeconds;
    track.source = StageTrackSnapshot::Source::unknown;
    return track;
}

}  // namespace

const QList<TimedSubtitleLine>& StageSettingsPreviewCard::sampleLines() {
    static const QList<TimedSubtitleLine> lines = [] {
        struct Row {
            double start, end;
            const char *text, *translation;
        };
        // Each line ends where the next begins and the last ends at kSongSeconds, so the looped
        // song has no gap. A different song length needs these times changed as well.
        const Row rows[] = {{0, 3.2, "I still hear the rhythm", "Keep the beat in sight"},
                            {3.2, 6.8, "Every word lights the room", "Follow the line as it moves"},
                            {6.8, 10.0, "Let the next phrase arrive", "Stay with the sound"}};
        QList<TimedSubtitleLine> list;
        for (const Row& row : rows) {
            TimedSubtitleLine line;
            line.start = row.start;
            line.end = row.end;
            line.text = QString::fromUtf8(row.text).trimmed();
            line.translatedText = QString::fromUtf8(row.translation).trimmed();
            line.source = TimedSubtitleLine::Source::lyrics;
            list.append(line);
        }
        return list;
    }();
    return lines;
}

double StageSettingsPreviewCard::previewTime(double seconds) {
    // fmod keeps the sign of its first operand and gives NaN for an infinite one. So 23.5 becomes
    // 3.5, while -3 and non-finite input fall back to 0; the result is at least 0 and below 10.
    const double t = std::fmod(seconds, kSongSeconds);
    return std::isfinite(t) && t >= 0 ? t : 0.0;
}

QList<double> StageSettingsPreviewCard::previewMagnitudes(double t) {
    // An infinite time would make the sines NaN, and std::clamp lets NaN through.
    if (!std::isfinite(t))
        t = 0;
    QList<double> bins(32);
    for (int i = 0; i < 32; ++i) {
        // Each bin runs 0.34 rad ahead of the one below it, which makes the wave travel across the
        // spectrum; one cycle takes about 2.6 s.
        const double x = 2.4 * t + 0.34 * i;
        const double base = (std::sin(x) + 1) * 0.5 * 0.42 + 0.16;
        const double low = i < 7 ? 0.22 : 0.0;
        const double shimmer = i >= 23 ? (std::sin(1.7 * x) + 1) * 0.16 * 0.5 : 0.0;
        // For bin 0 at t = 0 the sine is 0, so base is 0.21 + 0.16 = 0.37 and the low lift makes
        // it 0.59. With these constants the sums stay within 0.16 and 0.80, so the clamp only
        // takes effect if they are changed.
        bins[i] = std::clamp(base + low + shimmer, 0.06, 0.96);
    }
    return bins;
}

StageRuntimeSnapshot StageSettingsPreviewCard::previewSnapshot(double seconds, PlayerStageScenePreference preference,
                                                               double renderTime) {
    const double t = previewTime(seconds);
    StageContentContext context;
    context.track = previewTrack();
    context.timeline = StageTimelineSnapshot(sampleLines(), std::nullopt);
    context.playbackTime = t;
    context.displayMode = LearningSubtitleDisplayMode::bilingual;
    StageRuntime runtime;  // nothing carries over from the last tick
    // A renderTime that is not finite is passed as no value, so the engine never receives NaN as
    // its clock.
    return runtime.advance(context, StageAudioSnapshot(previewMagnitudes(t)), previewSceneID(preference),
                           std::isfinite(renderTime) ? std::optional<double>(renderTime) : std::nullopt);
}

const StageComposition& StageSettingsPreviewCard::previewComposition() {
    // Built from the same lines and length that previewSnapshot() plays, so the show's timing fits
    // the song. The cost of building falls on the first call.
    static const StageComposition show =
        StageComposition::localComposition(sampleLines(), QStringLiteral("stage-settings-preview"), kSongSeconds);
    return show;
}

StageSettingsPreviewCard::StageSettingsPreviewCard(PlayerStageScenePreference preference, const AppTheme& skin,
                                                   QWidget* parent)
    : QWidget(parent), preference_(preference), skin_(skin) {
    setFixedHeight(kHeight);
    host_ = new StageSceneHostView(this);
    // resizeEvent() leaves the host 176 px minus both label heights, which can be less than a
    // scene's minimum, such as the default 160 for the ambient presentation.
    host_->setFollowsSceneMinimum(false);
    title_ = new QLabel(this);
    subtitle_ = new QLabel(this);
    for (QLabel* label : {title_, subtitle_}) {
        // Localized text is shown literally, even if it contains something that looks like markup.
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QFont headline = font();
    headline.setPixelSize(15);
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    QFont caption = font();
    caption.setPixelSize(11);
    subtitle_->setFont(caption);
    // Has to come last: it fills the labels and lays out the children, which needs the host, both
    // labels and their final fonts.
    applySkin();
}

// The tick callback captures this, so the subscription must also end when the card is destroyed
// while still visible.
StageSettingsPreviewCard::~StageSettingsPreviewCard() { stopTicking(); }

void StageSettingsPreviewCard::setPreference(PlayerStageScenePreference preference) {
    preference_ = preference;
    applySkin();
    // A visible card shows the new choice at once instead of up to 0.18 s later. A hidden one
    // picks it up from the tick in startTicking().
    if (isVisible())
        tick(secondsSinceReferenceNow(), FrameTicker::shared().now());
}

void StageSettingsPreviewCard::setSkin(const AppTheme& skin) {
    skin_ = skin;
    applySkin();
    // Repaints the decoration and border; the scene gets the new tints with the next tick.
    update();
}

void StageSettingsPreviewCard::applySkin() {
    const QString title = localizedTitle(preference_);
    title_->setText(title);
    subtitle_->setText(LocalizationManager::shared().localizedString(QStringLiteral("ios.stageSettings.subtitle")));
    setAccessibleName(title);
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, colorFromHex(skin_.primaryTextHex));
    title_->setPalette(p);
    p.setColor(QPalette::WindowText, colorFromHex(skin_.secondaryTextHex));
    subtitle_->setPalette(p);
    // New text can change the labels' size hints, so the layout is redone. The null event marks a
    // call that does not come from Qt.
    resizeEvent(nullptr);
}

void StageSettingsPreviewCard::tick(double secondsSinceReference, double now) {
    // Set once and never reset, so hiding the card or changing the preference does not restart the
    // scene's clock. With a first tick at 50.0, a tick at 50.36 gives a render time of 0.36.
    if (!appeared_)
        appeared_ = now;
    StageSceneHostInput input;
    input.snapshot = previewSnapshot(secondsSinceReference, preference_, std::max(now - *appeared_, 0.0));
    input.tint = colorFromHex(skin_.accentHex);
    // The skin's text colour reads on the dark screen only where it is light;
    // a light skin's dark ink gives way to the stage's own second tint.
    QColor secondary = isLightBackground(skin_.primaryTextHex) ? colorFromHex(skin_.primaryTextHex)
                                                               : adjustingBrightness(input.tint, 0.2);
    secondary.setAlphaF(secondary.alphaF() * 0.92f);
    input.secondaryTint = secondary;
    input.presentation = StageScenePresentation::ambient;
    input.cassetteColumnCount = 46;
    input.cassetteRowCount = 9;
    if (preference_ == PlayerStageScenePreference::aiComposed)
        input.composition = previewComposition();
    input.renderQuality = StageRenderQuality{};
    input.frameTime = input.snapshot.renderTime;
    host_->show(input);
    ++ticks_;
}

void StageSettingsPreviewCard::startTicking() {
    // Keeps a repeated show event from adding a second subscription whose id would overwrite the
    // first.
    if (tick_)
        return;
    tick_ = FrameTicker::shared().start(
        this, [this](double now) { tick(secondsSinceReferenceNow(), now); }, 1.0 / kTickSeconds);
    // Fills the host right away rather than leaving it empty until the ticker's first call.
    tick(secondsSinceReferenceNow(), FrameTicker::shared().now());
}

void StageSettingsPreviewCard::stopTicking() {
    if (tick_)
        FrameTicker::shared().stop(tick_);
    // Clearing the id makes a second call do nothing, as when the destructor follows a hide event.
    tick_ = 0;
}

void StageSettingsPreviewCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startTicking();
}

void StageSettingsPreviewCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopTicking();
}

void StageSettingsPreviewCard::resizeEvent(QResizeEvent* event) {
    if (event)
        QWidget::resizeEvent(event);
    const int textWidth = std::max(width() - 32, 0);
    const int subtitleHeight = subtitle_->sizeHint().height();
    const int titleHeight = title_->sizeHint().height();
    // The layout is built from the bottom up, each part placed against the one below. At height
    // 210 with label heights 14 and 18, the subtitle starts at 180, the title at 158, and the host
    // runs from 8 to 152, 6 px above the title.
    subtitle_->setGeometry(16, height() - 16 - subtitleHeight, textWidth, subtitleHeight);
    title_->setGeometry(16, subtitle_->y() - 4 - titleHeight, textWidth, titleHeight);
    // The scene plays above the caption: its lines never run under the title.
    host_->setGeometry(10, 8, std::max(width() - 20, 0), std::max(title_->y() - 6 - 8, 0));
}

void StageSettingsPreviewCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px border on the outermost pixels, so none of its stroke
    // falls outside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    painter.setClipPath(shape);
    paintThemeDecoration(painter, QRectF(rect()), skin_);
    // The scenes draw in white and the tints as on the stage, which is
    // black: the scene plays on a stage-dark screen so that a light skin's
    // paper does not wash its lines out.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.88 * 255)));
    // Child widgets are painted after their parent, so this dark screen ends up behind the scene.
    painter.drawRoundedRect(QRectF(host_->geometry()), 6, 6);
    // The border is centred on the clip path itself; with the clip still on, the outer half of its
    // stroke would be cut away.
    painter.setClipping(false);
    QColor border = colorFromHex(skin_.glassTintHex);
    // Scales the alpha the colour already has, so a translucent glass tint gives a fainter border
    // still.
    border.setAlphaF(border.alphaF() * 0.22f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

}  // namespace corvanel
