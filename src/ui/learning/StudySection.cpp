/*
 * Builds the study page: the transcript on top, a divider line, and a row of controls beneath.
 * Clicks go out to the player, the settings or the transcript controller, and their signals come
 * back into refreshControls, refreshDisplayMode and setDisplayTime, which bring the widgets up to
 * date. The displayed time is shared by the transcript's following and the seek buttons. Being
 * shown or hidden takes and releases the player's companion mode, and hiding also ends a sentence
 * loop. Without a player the page still builds, with its track and seek controls disabled.
 */
#include "ui/learning/StudySection.h"

#include "lyrics/LyricsManager.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "player/PlayerManager.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/GlowButtonModifier.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ViewFactories.h"
#include "ui/learning/CompanionTranscriptPlayer.h"
#include "ui/learning/CompanionTranscriptView.h"
#include "ui/learning/SeekTimeClamping.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <cmath>

namespace corvanel {

namespace {

// One maker shared by every section, created on first use. It starts out empty, which
// openLyricsManagement answers with a placeholder.
StudySection::LyricsManagementMaker& lyricsMaker() {
    static StudySection::LyricsManagementMaker maker;
    return maker;
}

}  // namespace

// The Explain control: icon and text in the accent colour; its glow comes
// from the modifier, which only reports the press scale, so the button draws
// itself at that scale.
class StudySection::ExplainButton final : public QAbstractButton {
public:
    ExplainButton(const QString& text, const QColor& accent, QWidget* parent)
        : QAbstractButton(parent), accent_(accent) {
        setText(text);
        setAccessibleName(text);
        setToolTip(text);
        setCursor(Qt::PointingHandCursor);
        setFont(ThemeTokens::systemFont(12, QFont::DemiBold));
        setMinimumHeight(28);
        modifier_ = new GlowButtonModifier(this, 0.8, 8, 0.96);
    }
    GlowButtonModifier* modifier() const { return modifier_; }
    // Margin 8, icon 14, gap 5, text, margin 8: a text 50 wide asks for 85. paintEvent uses the
    // same 14 and 5, so the two must change together.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(8 + 14 + 5 + fm.horizontalAdvance(text()) + 8, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        const double scale = modifier_->currentScale();
        const QPointF c = QRectF(rect()).center();
        // Moving the centre to the origin and back makes the button shrink towards its middle
        // instead of its top left corner.
        p.translate(c);
        p.scale(scale, scale);
        p.translate(-c);
        const QFontMetrics fm(font());
        const int contentWidth = 14 + 5 + fm.horizontalAdvance(text());
        // Icon and text are centred as one piece: at width 85 with a text 50 wide, the content is
        // 69, so the icon starts at 8 and the text at 27.
        const int x = (width() - contentWidth) / 2;
        const QPixmap icon = SymbolIcons::pixmap(QStringLiteral("sparkles"), QSize(14, 14), accent_, devicePixelRatioF());
        p.drawPixmap(QPointF(x, (height() - 14) / 2.0), icon);
        p.setPen(accent_);
        p.setFont(font());
        p.drawText(QRect(x + 19, 0, width() - x - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (FocusRing::isShown(this)) {
            // The focus ring is drawn at full size and full opacity, whatever the press scale is.
            p.resetTransform();
            p.setOpacity(1.0);
            FocusRing::paint(p, rect(), 6.0, ThemeTokens::current().learningBackground);
        }
    }

private:
    QColor accent_;
    GlowButtonModifier* modifier_;
};

// Gets the transcript player from the context's player manager, or does without one when the
// context has none.
StudySection::StudySection(const AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    CompanionTranscriptPlayer* player =
        context.player ? CompanionTranscriptPlayer::forPlayerManager(*context.player, this) : nullptr;
    CompanionTranscriptServices services;
    services.context = context.viewContext;
    build(player, std::move(services));
}

// Takes the player and services from the caller instead of deriving them from the context; the
// rest is the same build.
StudySection::StudySection(const AppContext& context, CompanionTranscriptPlayer* player,
                           CompanionTranscriptServices services, QWidget* parent)
    : QWidget(parent), context_(context) {
    build(player, std::move(services));
}

// A section taken away while on screen (its host deleted, not hidden) leaves
// all the same.
StudySection::~StudySection() { holdCompanionMode(false); }

// Runs once, from either constructor. The controller has to exist before the transcript view that
// is built on it, and the refresh calls at the end need every button in place.
void StudySection::build(CompanionTranscriptPlayer* player, CompanionTranscriptServices services) {
    setObjectName(QStringLiteral("StudySection"));
    player_ = player;
    controller_ = new CompanionTranscriptController(player, std::move(services), this);
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    transcript_ = new CompanionTranscriptView(controller_, context_.theme, 12, this);
    layout->addWidget(transcript_, 1);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, tokens.surface);
    divider->setPalette(dp);
    layout->addWidget(divider);

    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("studyControls"));
    controls->setAutoFillBackground(true);
    QPalette cp = controls->palette();
    cp.setColor(QPalette::Window, tokens.background);
    controls->setPalette(cp);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(12, 4, 12, 6);
    row->setSpacing(8);
    // Both the tooltip and the accessible name come from the text key, since the button shows only
    // a symbol.
    auto iconButton = [&](const QString& symbol, const QString& key) {
        auto* b = new GlowIconButton(symbol, 28, 12, controls);
        b->setGlowColor(tokens.accent);
        b->setGlowOpacity(0.9);
        b->setGlowRadius(8);
        const QString label = context_.text(key);
        b->setToolTip(label);
        b->setAccessibleName(label);
        return b;
    };
    lyrics_ = iconButton(QStringLiteral("captions.bubble"), QStringLiteral("ios.lyricsManagement.title"));
    displayMode_ = iconButton(QStringLiteral("translate"), QStringLiteral("ios.subtitleDisplay.menu"));
    displayMode_->setObjectName(QStringLiteral("subtitleDisplayMode"));
    // The lines' display mode, written through the setting (the transcript follows it).
    displayModeMenu_ = new QMenu(this);
    displayModeMenu_->setObjectName(QStringLiteral("subtitleDisplayModeMenu"));
    displayModes_ = new QActionGroup(displayModeMenu_);
    displayModes_->setExclusive(true);
    for (LearningSubtitleDisplayMode mode : allCases<LearningSubtitleDisplayMode>()) {
        const QString raw = rawValue(mode);
        QAction* action = displayModeMenu_->addAction(context_.text(QStringLiteral("ios.subtitleDisplay.") + raw));
        // The raw value doubles as the object name, by which refreshDisplayMode finds the action
        // to check.
        action->setObjectName(raw);
        action->setCheckable(true);
        displayModes_->addAction(action);
        // triggered fires for a user's choice but not for setChecked, so the checks set by
        // refreshDisplayMode don't write the setting again.
        connect(action, &QAction::triggered, this,
                [mode] { SettingsManager::shared().setLearningSubtitleDisplayMode(mode); });
    }
    back_ = iconButton(QStringLiteral("gobackward.5"), QStringLiteral("ios.player.a11y.back5"));
    forward_ = iconButton(QStringLiteral("goforward.5"), QStringLiteral("ios.player.a11y.forward5"));
    explain_ = new ExplainButton(context_.text(QStringLiteral("common.explain")), tokens.accent, controls);
    row->addWidget(lyrics_);
    row->addWidget(displayMode_);
    row->addStretch(1);
    // Back and forward point the way the music runs, as the player's own
    // transport does, in every language.
    auto* seek = new QWidget(controls);
    // A fixed direction on this inner widget keeps back on the left while the row around it still
    // mirrors in right-to-left languages.
    seek->setLayoutDirection(Qt::LeftToRight);
    auto* seekRow = new QHBoxLayout(seek);
    seekRow->setContentsMargins(0, 0, 0, 0);
    seekRow->setSpacing(row->spacing());
    back_->setParent(seek);
    forward_->setParent(seek);
    seekRow->addWidget(back_);
    seekRow->addWidget(forward_);
    row->addWidget(seek);
    row->addStretch(1);
    row->addWidget(explain_);
    layout->addWidget(controls);

    connect(lyrics_, &QAbstractButton::clicked, this, &StudySection::openLyricsManagement);
    connect(transcript_, &CompanionTranscriptView::lyricsManagementRequested, this, &StudySection::openLyricsManagement);
    connect(displayMode_, &QAbstractButton::clicked, this, &StudySection::openDisplayModeMenu);
    // The check mark and label follow the setting, not the click, so a change made elsewhere shows
    // here too.
    connect(&SettingsManager::shared(), &SettingsManager::learningSubtitleDisplayModeChanged, this,
            &StudySection::refreshDisplayMode);
    connect(back_, &QAbstractButton::clicked, this, [this] { seekBy(-5); });
    connect(forward_, &QAbstractButton::clicked, this, [this] { seekBy(5); });
    // Only asks for the explanation to be shown; nothing in this section opens it directly.
    connect(explain_, &QAbstractButton::clicked, this, [this] { controller_->explanations().setShowExplain(true); });
    connect(controller_, &CompanionTranscriptController::canExplainChanged, this, &StudySection::refreshControls);
    if (player_) {
        connect(player_, &CompanionTranscriptPlayer::timeUpdated, this,
                [this](double time, double) { setDisplayTime(time); });
        connect(player_, &CompanionTranscriptPlayer::currentTrackChanged, this, &StudySection::refreshControls);
        // Takes the current position at once; otherwise a paused player would leave the time at
        // its initial value until the next timeUpdated.
        setDisplayTime(player_->currentTime());
    }
    refreshDisplayMode();
    refreshControls();
}

QAbstractButton* StudySection::lyricsButton() const {
    return lyrics_;
}
QAbstractButton* StudySection::backButton() const {
    return back_;
}
QAbstractButton* StudySection::forwardButton() const {
    return forward_;
}
QAbstractButton* StudySection::explainButton() const {
    return explain_;
}
QAbstractButton* StudySection::displayModeButton() const {
    return displayMode_;
}

// Brings menu, glow and label in line with the stored mode. It reads the setting afresh, so it may
// be called at any time after the build.
void StudySection::refreshDisplayMode() {
    const LearningSubtitleDisplayMode mode = SettingsManager::shared().learningSubtitleDisplayMode();
    const QString raw = rawValue(mode);
    for (QAction* action : displayModes_->actions())
        action->setChecked(action->objectName() == raw);
    // The button glows while the lines show translations; its label names the mode.
    displayMode_->setActive(mode == LearningSubtitleDisplayMode::translation ||
                            mode == LearningSubtitleDisplayMode::bilingual);
    const QString label = context_.text(QStringLiteral("ios.subtitleDisplay.menu")) +
                          context_.text(QStringLiteral("ios.misc.separator")) +
                          context_.text(QStringLiteral("ios.subtitleDisplay.") + raw);
    // The tooltip gives menu title and mode together. The accessible description holds the mode
    // alone, because the accessible name already carries the title.
    displayMode_->setToolTip(label);
    displayMode_->setAccessibleDescription(context_.text(QStringLiteral("ios.subtitleDisplay.") + raw));
}

void StudySection::openDisplayModeMenu() {
    // Run before the menu is measured and shown, so that checkedAction below is the mode now in
    // the settings.
    refreshDisplayMode();
    // Above the button (the controls sit at the bottom of the section), on the
    // side the text starts from.
    const QSize size = displayModeMenu_->sizeHint();
    // Right to left, the right edges line up: a button 28 wide and a menu 200 wide give x = -172.
    const int x = layoutDirection() == Qt::RightToLeft ? displayMode_->width() - size.width() : 0;
    displayModeMenu_->popup(displayMode_->mapToGlobal(QPoint(x, -size.height())));
    // The keyboard starts on the mode in effect.
    displayModeMenu_->setActiveAction(displayModes_->checkedAction());
}

// Sets what can be used from the player and the controller. Lyrics need only a track, back and
// forward need a player that can seek, and Explain follows canExplain alone.
void StudySection::refreshControls() {
    const bool hasTrack = player_ && player_->currentTrack();
    const bool canSeek = player_ && player_->canSeek();
    lyrics_->setEnabled(hasTrack);
    lyrics_->setContentOpacity(hasTrack ? 1 : 0.45);
    for (GlowIconButton* b : {back_, forward_}) {
        b->setEnabled(canSeek);
        b->setContentOpacity(canSeek ? 1 : 0.45);
    }
    explain_->setEnabled(controller_->explanations().canExplain());
    explain_->update();
}

// Takes times from the player and from seekBy alike. A non-finite time counts as 0, so the
// transcript and the next seek start from a usable number.
void StudySection::setDisplayTime(double seconds) {
    displayTime_ = std::isfinite(seconds) ? seconds : 0;
    controller_->following().setDisplayTime(displayTime_);
}

// Jumps from the displayed time, not from a fresh reading of the player. With a duration of 180, a
// jump of 5 from 178 lands on 180, and one of -5 from 3 lands on 0.
void StudySection::seekBy(double offset) {
    if (!player_ || !player_->canSeek())
        return;
    const double target = clampedSeekTime(displayTime_, player_->duration(), offset);
    // Moved before the player is told, so quick clicks add up: two forward clicks at 30 aim for 35
    // and then 40, even if no timeUpdated arrives between them.
    setDisplayTime(target);
    player_->loggedSeek(target);
}

// Opens lyrics management for the current track in a window-modal dialog and returns without
// waiting for it. The maker may supply a whole dialog, a plain widget to be wrapped in one, or
// nothing.
void StudySection::openLyricsManagement() {
    if (!player_ || !player_->currentTrack())
        return;
    const std::shared_ptr<Track> track = player_->currentTrack();
    QWidget* content = lyricsMaker() ? lyricsMaker()(context_, track, window()) : nullptr;
    // The dialog belongs to the window and can outlast this section, so reload checks that the
    // section is still there.
    const QPointer<StudySection> self(this);
    const auto reload = [self] {
        if (!self)
            return;
        // The task is not awaited; the dialog closes without waiting for the lines.
        QCoro::Task<> reloading = self->controller_->lines().loadSegments();
        (void)reloading;
    };
    // The lyric window's sheet is a dialog of its own.
    if (auto* dialog = qobject_cast<QDialog*>(content)) {
        // A dialog is opened as it is, since wrapping it would put one dialog inside another. It
        // deletes itself on closing, and finished comes whether it was accepted or rejected.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, this, reload);
        dialog->open();
        return;
    }
    auto* sheet = new QDialog(window());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(context_.text(QStringLiteral("ios.lyricsManagement.title")));
    auto* layout = new QVBoxLayout(sheet);
    // The layout gives the sheet ownership of the content, which is deleted along with it.
    layout->addWidget(content ? content
                              : ViewFactories::makePlaceholder(
                                    context_, context_.text(QStringLiteral("ios.lyricsManagement.title"))));
    // After the sheet, the lines are loaded again (its lyrics may have changed).
    connect(sheet, &QDialog::finished, this, reload);
    sheet->resize(520, 420);
    sheet->open();
}

// Only the section coming and going counts: the window being minimised,
// restored or moved to another desktop (spontaneous events) changes nothing.
void StudySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        holdCompanionMode(true);
}

// Leaving ends the sentence loop too: it would otherwise hold playback in one
// line while nothing shows it, and come back running unasked.
void StudySection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // The loop is stopped while companion mode is still held; the release comes last.
    if (controller_->loop().loopState().kind() != LearningSegmentLoopState::Kind::off)
        controller_->loop().stop();
    holdCompanionMode(false);
}

// Passes on changes only. Hiding and then deleting a section releases the mode once, and a section
// that was never shown releases nothing.
void StudySection::holdCompanionMode(bool hold) {
    if (!player_ || hold == holdsCompanionMode_)
        return;
    holdsCompanionMode_ = hold;
    player_->setCompanionMode(hold);
}

// Replaces the maker for all sections, open ones included, because it is looked up at each
// opening.
void StudySection::setLyricsManagementMaker(LyricsManagementMaker maker) {
    lyricsMaker() = std::move(maker);
}

// Until this has run, ViewFactories has no study content from here. Each request builds a new
// section without a parent, so the caller has to place it in a widget or delete it.
void registerStudySection() {
    ViewFactories::setSectionContent(LibrarySection::study,
                                     [](const AppContext& context) -> QWidget* { return new StudySection(context); });
}

}  // namespace corvanel
