/*
 * Frames the stage with a bar, a prompt and a note, and keeps them in step with the settings, the
 * player and the window. Signals lead to small refresh methods that read the present state again
 * instead of trusting what the signal carried, so they can be called at any time and in any order
 * once the constructor has made the widgets. syncFullScreenState() alone sets isFullScreen_, which
 * decides the layout, whether the bar fades and what Escape does. Prompt, note, bar and divider
 * stand in no layout: layoutChildren() places them by hand and has to run after a change of size,
 * mode or visibility.
 */
#include "ui/stage/StagePlaybackView.h"

#include "ai/CloudAIConfiguration.h"
#include "platform/notify/NotificationCenter.h"
#include "model/SettingsManager.h"
#include "player/PlayerManager.h"
#include "player/PlayerStageScenePreferenceTitles.h"
#include "ui/kit/GlowButtonModifier.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/NonDraggableWindowArea.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/WindowControls.h"
#include "ui/stage/ChromeFade.h"
#include "ui/stage/PlaybackVisualChromeVisibility.h"
#include "ui/stage/StageSceneHostView.h"
#include "ui/stage/StageVisualizerView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace corvanel {
namespace {

constexpr int kBarHeight = 38;

// The prompt's face: the gear and "Enable stage" on a bordered plate.
class StageEnableButton : public QAbstractButton {
public:
    StageEnableButton(const AppContext& context, QWidget* parent) : QAbstractButton(parent) {
        setText(context.text(QStringLiteral("ios.stageSettings.enable")));
        setToolTip(context.text(QStringLiteral("ios.stageSettings.title")));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        QFont f = font();
        f.setPointSizeF(13);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        accent_ = AppContext::color(context.theme.accentHex);
        background_ = AppContext::color(context.theme.backgroundHex);
        foreground_ = adjustingBrightness(accent_, 0.2);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // Padding, glyph, gap, text and padding; paintEvent() uses the same numbers, so change
        // them together. A text 90 wide gives 146, and the text rectangle there is 146 - 38 - 18 =
        // 90 again.
        return QSize(18 + 14 + 6 + fm.horizontalAdvance(text()) + 18, 11 + std::max(fm.height(), 14) + 11);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in, so that the one-pixel stroke lies within the widget and is not cut off
        // at its edge.
        const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = background_;
        fill.setAlphaF(0.92);
        QColor stroke = accent_;
        // The stronger border is the one mark of keyboard focus here, as this paintEvent()
        // replaces any focus frame of a style.
        stroke.setAlphaF(hasFocus() ? 1.0 : 0.55);
        p.setPen(QPen(stroke, 1));
        p.setBrush(fill);
        p.drawRoundedRect(plate, 8, 8);
        const QSize icon(14, 14);
        // Asked for at the screen's pixel ratio and drawn into a 14 by 14 logical box, which keeps
        // it sharp on dense screens.
        const QImage glyph =
            SymbolIcons::image(QStringLiteral("gearshape"), icon, foreground_, devicePixelRatioF());
        const double y = (height() - icon.height()) / 2.0;
        p.drawImage(QRectF(QPointF(18, y), QSizeF(icon)), glyph);
        p.setPen(foreground_);
        p.setFont(font());
        p.drawText(QRectF(18 + 14 + 6, 0, width() - 38 - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QColor accent_;
    QColor background_;
    QColor foreground_;
};

// A short note on a plate in the theme's colours, readable over any show.
class StageNotePlate : public QLabel {
public:
    StageNotePlate(const AppTheme& theme, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(16, 10, 16, 10);
        setFocusPolicy(Qt::TabFocus);  // so a screen reader reaches it
        accent_ = AppContext::color(theme.accentHex);
        background_ = AppContext::color(theme.backgroundHex);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, AppContext::color(theme.primaryTextHex));
        setPalette(p);
    }

protected:
    // The plate's painter lives in a block of its own: it must have ended before
    // QLabel::paintEvent() opens another on the same widget, since Qt allows one at a time. The
    // text then lands on top of the plate.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = background_;
            fill.setAlphaF(0.92);
            QColor stroke = accent_;
            stroke.setAlphaF(0.55);
            p.setPen(QPen(stroke, 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor accent_;
    QColor background_;
};

// A one-pixel line in the theme's surface colour.
class StageDivider : public QWidget {
public:
    StageDivider(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
        // Tells Qt not to clear the background first, which obliges paintEvent() to cover the
        // whole rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// One maker shared by all views, built at the first call, so it can be installed before any view
// exists. It is empty until then, and presentSettings() tests for that.
StagePlaybackView::SettingsDialogMaker& settingsDialogMaker() {
    static StagePlaybackView::SettingsDialogMaker maker;
    return maker;
}

}  // namespace

void StagePlaybackView::setSettingsDialogMaker(SettingsDialogMaker maker) { settingsDialogMaker() = std::move(maker); }

bool StagePlaybackLogic::showsEnablePrompt(bool hasTrack, PlayerStageScenePreference scene) {
    return hasTrack && scene == PlayerStageScenePreference::off;
}

bool StagePlaybackLogic::showsAIServiceNote(PlayerStageScenePreference scene, bool aiServiceReady) {
    return scene == PlayerStageScenePreference::aiComposed && !aiServiceReady;
}

bool StagePlaybackLogic::isAIServiceReady() {
    // No validation message means that the configuration is valid.
    return CloudAIConfiguration::isCloudAIAvailable() && !CloudAIConfiguration::validationMessage();
}

// Builds the children, wires the signals and then runs each refresh once. Player, settings and
// window manager may each be null in the context, and the parts that need them are left out. The
// handlers read the member context_ and not the parameter, which need not outlive this call.
StagePlaybackView::StagePlaybackView(const AppContext& context, QWidget* stage, QWidget* parent)
    : QWidget(parent), context_(context), chrome_(PlaybackVisualChromeVisibility::shared()) {
    // The stage area has no fill of its own, so this black is what shows wherever the stage paints
    // nothing.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    stageArea_ = new QWidget(this);
    auto* stageLayout = new QVBoxLayout(stageArea_);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    stageLayout->setSpacing(0);
    // A stage handed in wins over the live one. With neither a stage nor a player the area stays
    // empty, and the bar and the rest still work.
    if (!stage && context.player) {
        auto* host = new StageSceneHostView;
        auto* visualizer = new StageVisualizerView(
            StageVisualizerInputs::live(*context.player, context.lyrics, context.viewContext), host);
        visualizer->connectLive(*context.player);
        // The renderer drives the host and takes no room of its own.
        visualizer->setFixedHeight(0);
        // Both were made without this view as parent; adding them to the layout makes stageArea_
        // their parent, which deletes them with the view.
        stageLayout->addWidget(host);
        stageLayout->addWidget(visualizer);
    } else if (stage) {
        stageLayout->addWidget(stage);
    }

    // A child of the stage area but not of its layout, so it floats over the stage instead of
    // taking a row from it.
    prompt_ = new StageEnableButton(context, stageArea_);
    new GlowButtonModifier(prompt_, 0.7, 10, 0.96);
    connect(prompt_, &QAbstractButton::clicked, this, &StagePlaybackView::presentSettings);

    aiNote_ = new StageNotePlate(context.theme, stageArea_);
    aiNote_->setText(context.text(QStringLiteral("ios.stageSettings.aiShowNoService")));
    aiNote_->setAccessibleName(aiNote_->text());
    aiNote_->hide();

    const AppTheme& theme = context.theme;
    divider_ = new StageDivider(AppContext::color(theme.surfaceHex), this);
    bar_ = new QWidget(this);
    bar_->setAutoFillBackground(true);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Window, AppContext::color(theme.backgroundHex));
    bar_->setPalette(barPalette);
    // Presses on the bar never drag the borderless window.
    undraggable_ = new NonDraggableWindowArea(bar_);
    // Below its siblings, so the gear and the toggle still get their own clicks and only the gaps
    // between them fall through to it.
    undraggable_->lower();
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    sceneLabel_ = new QLabel(bar_);
    sceneLabel_->setTextFormat(Qt::PlainText);
    QFont small = sceneLabel_->font();
    small.setPointSizeF(10);
    small.setWeight(QFont::Medium);
    sceneLabel_->setFont(small);
    QPalette labelPalette = sceneLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, AppContext::color(theme.secondaryTextHex));
    sceneLabel_->setPalette(labelPalette);
    row->addWidget(sceneLabel_);
    row->addStretch(1);
    const QColor accent = AppContext::color(theme.accentHex);
    gear_ = new GlowIconButton(QStringLiteral("gearshape"), 28, 12, bar_);
    gear_->setGlowColor(accent);
    gear_->setGlowOpacity(0.9);
    gear_->setGlowRadius(8);
    gear_->setLabel(context.text(QStringLiteral("ios.stageSettings.title")));
    connect(gear_, &QAbstractButton::clicked, this, &StagePlaybackView::presentSettings);
    row->addWidget(gear_);
    fullScreenToggle_ = new GlowIconButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), 28, 12, bar_);
    fullScreenToggle_->setGlowColor(accent);
    fullScreenToggle_->setGlowOpacity(0.9);
    fullScreenToggle_->setGlowRadius(8);
    connect(fullScreenToggle_, &QAbstractButton::clicked, this, [this] {
        if (context_.windowManager)
            context_.windowManager->presentStageFullScreen();
    });
    row->addWidget(fullScreenToggle_);

    barFade_ = new ChromeFade(bar_);
    connect(&chrome_, &PlaybackVisualChromeVisibility::isVisibleChanged, this,
            &StagePlaybackView::chromeVisibilityChanged);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape is taken only while the focus is in this view or a child of it, so other parts of the
    // same window keep the key.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &StagePlaybackView::escape);

    if (context.settings) {
        connect(context.settings, &SettingsManager::playerStageScenePreferenceChanged, this, [this] {
            refreshScene();
            refreshPrompt();
            refreshAIServiceNote();
        });
        // A service set up (or removed) while the stage is open.
        for (auto signal : {&SettingsManager::aiProviderChanged, &SettingsManager::aiBaseURLChanged,
                            &SettingsManager::aiModelChanged})
            connect(context.settings, signal, this, &StagePlaybackView::refreshAIServiceNote);
    }
    NotificationCenter::defaultCenter().addObserver(CloudAIConfiguration::apiKeyDidChangeNotification(), this,
                                                    [this](const Notification&) { refreshAIServiceNote(); });
    if (context.player)
        connect(context.player, &PlayerManager::currentTrackChanged, this, &StagePlaybackView::refreshPrompt);
    if (context.windowManager)
        connect(context.windowManager, &WindowControls::windowFullScreenChanged, this,
                &StagePlaybackView::syncFullScreenState);
    // These come last because they and layoutChildren() use the label, prompt, note, bar, fade and
    // toggle without null checks. The last call also gives the toggle its first icon and label.
    refreshScene();
    refreshPrompt();
    refreshAIServiceNote();
    syncFullScreenState();
}

StagePlaybackView::~StagePlaybackView() {
    // chrome_ is shared and outlives this view, so tracking begun for full screen has to be ended
    // here.
    if (isFullScreen_)
        chrome_.stopTracking();
}

double StagePlaybackView::toolbarOpacity() const { return isFullScreen_ ? barFade_->opacity() : 1.0; }

// The settings read a stored text that is no scene as automatic.
PlayerStageScenePreference StagePlaybackView::scenePreference() const {
    // Without settings the answer is automatic, so neither the prompt (off) nor the note
    // (aiComposed) can appear.
    return context_.settings ? context_.settings->playerStageScenePreference() : PlayerStageScenePreference::automatic;
}

void StagePlaybackView::refreshScene() { sceneLabel_->setText(context_.text(localizedTitleKey(scenePreference()))); }

void StagePlaybackView::refreshPrompt() {
    const bool hasTrack = context_.player && context_.player->currentTrack();
    prompt_->setVisible(StagePlaybackLogic::showsEnablePrompt(hasTrack, scenePreference()));
    layoutChildren();
}

void StagePlaybackView::refreshAIServiceNote() {
    const PlayerStageScenePreference scene = scenePreference();
    // The keyring is asked only while the AI Show is the choice.
    const bool show = scene == PlayerStageScenePreference::aiComposed &&
                      StagePlaybackLogic::showsAIServiceNote(scene, StagePlaybackLogic::isAIServiceReady());
    aiNote_->setVisible(show);
    layoutChildren();
}

// Keeps to one dialog per view: while it exists, another press brings it to the front. dialog_ is
// a QPointer, so it turns null by itself when the closed dialog is deleted, and the next press
// makes a new one.
void StagePlaybackView::presentSettings() {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    if (!settingsDialogMaker())
        return;
    presentedDialog_ = StagePresentedDialog::settings;
    // An installed maker must return a dialog, as the result is used without a null check.
    QDialog* dialog = settingsDialogMaker()(context_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Connected before open(), which returns at once and leaves the dialog running. The connection
    // ends with this view, so the handler can't touch a deleted one.
    connect(dialog, &QDialog::finished, this, [this] { presentedDialog_.reset(); });
    dialog_ = dialog;
    dialog->open();
}

// Reads the mode from the window manager, so it can be repeated freely; without a manager the view
// counts as windowed.
void StagePlaybackView::syncFullScreenState() {
    WindowControls* windows = context_.windowManager;
    const bool fullScreen = windows && windows->isStageWindowFullScreen();
    const bool changed = fullScreen != isFullScreen_;
    isFullScreen_ = fullScreen;
    // Done even when the mode is unchanged: hideEvent() stops the tracking but leaves
    // isFullScreen_ set, and the call from showEvent() has to start it again. The pointer can't be
    // null in this branch, since fullScreen is true only with a manager.
    if (fullScreen) {
        chrome_.startTracking(windows->detachedWindow(LibrarySection::stage));
    } else {
        chrome_.stopTracking();
    }
    fullScreenToggle_->setIcon(fullScreen ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                          : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    fullScreenToggle_->setLabel(context_.text(fullScreen ? QStringLiteral("ios.player.a11y.exitFullScreen")
                                                         : QStringLiteral("ios.player.a11y.enterFullScreen")));
    // Only a real change of mode resets the bar to shown; a repeated call leaves a running fade
    // alone. The divider goes in full screen because the bar then lies over the stage with no edge
    // to mark.
    if (changed) {
        barFade_->showNow();
        divider_->setVisible(!fullScreen);
    }
    layoutChildren();
}

// The shared object can report changes while this view is windowed, where the bar has to stay
// visible.
void StagePlaybackView::chromeVisibilityChanged(bool visible) {
    if (isFullScreen_)
        barFade_->fadeTo(visible);
}

void StagePlaybackView::escape() {
    // The full-screen button makes this same call to enter and to leave, so the test for
    // isFullScreen_ keeps Escape from entering.
    if (isFullScreen_ && context_.windowManager)
        context_.windowManager->presentStageFullScreen();
}

void StagePlaybackView::layoutChildren() {
    const QRect all = rect();
    if (isFullScreen_) {
        stageArea_->setGeometry(all);
        bar_->setGeometry(0, all.height() - kBarHeight, all.width(), kBarHeight);
        bar_->raise();
    } else {
        // The line takes one pixel: a view 700 high has the stage at 0 to 660, the line at 661 and
        // the bar from 662. Below 39 the stage is 0 high and the bar runs past the bottom edge.
        const int stageHeight = std::max(0, all.height() - kBarHeight - 1);
        stageArea_->setGeometry(0, 0, all.width(), stageHeight);
        divider_->setGeometry(0, stageHeight, all.width(), 1);
        bar_->setGeometry(0, stageHeight + 1, all.width(), kBarHeight);
    }
    // In the bar's own coordinates, and after the bar has its new size. It isn't part of the bar's
    // row, so nothing else resizes it.
    undraggable_->setGeometry(bar_->rect());
    const QSize hint = prompt_->sizeHint();
    prompt_->setGeometry(QRect(QPoint((stageArea_->width() - hint.width()) / 2,
                                      (stageArea_->height() - hint.height()) / 2),
                               hint));
    prompt_->raise();
    // Near the top, clear of the lines a show puts in the middle.
    const int noteWidth = std::min(520, std::max(0, stageArea_->width() - 32));
    const int noteHeight = aiNote_->heightForWidth(noteWidth);
    aiNote_->setGeometry((stageArea_->width() - noteWidth) / 2, 16, noteWidth, std::max(noteHeight, 0));
    aiNote_->raise();
}

void StagePlaybackView::resizeEvent(QResizeEvent*) { layoutChildren(); }

// Catches up on what may have changed while hidden, and resumes the tracking that hideEvent()
// stopped if the window is still in full screen.
void StagePlaybackView::showEvent(QShowEvent*) {
    refreshAIServiceNote();
    syncFullScreenState();
}

void StagePlaybackView::hideEvent(QHideEvent*) { chrome_.stopTracking(); }

}  // namespace corvanel
