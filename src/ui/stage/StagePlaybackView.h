#pragma once

#include "model/PlayerStageScenePreference.h"
#include "ui/kit/AppContext.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QAbstractButton;


namespace corvanel {

class ChromeFade;
class GlowIconButton;
class PlaybackVisualChromeVisibility;
class StageSceneHostView;
class StageVisualizerView;
class Track;

// What can be presented over the stage.
enum class StagePresentedDialog { settings };

// The stage rule a view needs beside its layout.
struct StagePlaybackLogic {
    // The prompt to switch the stage on: a track is loaded and the stage is off.
    static bool showsEnablePrompt(bool hasTrack, PlayerStageScenePreference scene);
    // The note that the AI Show has no AI service to compose with.
    static bool showsAIServiceNote(PlayerStageScenePreference scene, bool aiServiceReady);
    // An AI service is set up: a key for a valid endpoint and model.
    static bool isAIServiceReady();
};

// The stage half of the stage section: the stage, a slim bar with the
// scene's name, a settings gear and a full-screen toggle, and a prompt to
// switch the stage on when it is off; with the AI Show chosen and no AI
// service set up, a note says so and where to set one up. In full screen the bar floats over the
// stage and fades with the pointer; Escape leaves full screen.
class StagePlaybackView : public QWidget {
    Q_OBJECT
public:
    // `stage` is the stage renderer to frame (made from the context when
    // null, which needs a player).
    explicit StagePlaybackView(const AppContext& context, QWidget* stage = nullptr, QWidget* parent = nullptr);
    ~StagePlaybackView() override;

    // Makes the stage settings sheet (the preferences' Stage pane), installed
    // at launch; the gear opens nothing until one is.
    using SettingsDialogMaker = std::function<QDialog*(const AppContext&, QWidget* parent)>;
    static void setSettingsDialogMaker(SettingsDialogMaker maker);

    bool isFullScreen() const { return isFullScreen_; }
    std::optional<StagePresentedDialog> presentedDialog() const { return presentedDialog_; }
    QDialog* settingsDialog() const { return dialog_; }
    QLabel* sceneLabel() const { return sceneLabel_; }
    GlowIconButton* settingsButton() const { return gear_; }
    GlowIconButton* fullScreenButton() const { return fullScreenToggle_; }
    QAbstractButton* enableStageButton() const { return prompt_; }
    QWidget* toolbar() const { return bar_; }
    QWidget* stageArea() const { return stageArea_; }
    // The bar's opacity in full screen (1 when windowed).
    double toolbarOpacity() const;

    void syncFullScreenState();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PlayerStageScenePreference scenePreference() const;
    void presentSettings();
    void refreshScene();
    void refreshPrompt();
    void refreshAIServiceNote();
    void layoutChildren();
    void chromeVisibilityChanged(bool visible);
    void escape();

    AppContext context_;
    PlaybackVisualChromeVisibility& chrome_;
    QWidget* stageArea_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* undraggable_ = nullptr;  // behind the bar's controls
    QLabel* sceneLabel_ = nullptr;
    GlowIconButton* gear_ = nullptr;
    GlowIconButton* fullScreenToggle_ = nullptr;
    QAbstractButton* prompt_ = nullptr;
    QLabel* aiNote_ = nullptr;
    ChromeFade* barFade_ = nullptr;
    QPointer<QDialog> dialog_;
    std::optional<StagePresentedDialog> presentedDialog_;
    bool isFullScreen_ = false;
};

}  // namespace corvanel
