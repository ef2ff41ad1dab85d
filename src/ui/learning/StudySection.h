#pragma once
// The study section of the player window: the transcript of the playing
// track, and under it lyrics management, the lines' display mode (original,
// translation, bilingual, hidden), 5-second jumps and Explain. While it
// is on screen the player runs in companion mode (listening counts as
// learning).

#include "ui/kit/AppContext.h"
#include "ui/learning/CompanionTranscriptController.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QActionGroup;
class QMenu;

namespace corvanel {

class CompanionTranscriptPlayer;
class CompanionTranscriptView;
class GlowIconButton;
class Track;

class StudySection : public QWidget {
    Q_OBJECT
public:
    // The lyrics-management sheet of a track (the lyric window's; a
    // placeholder until it registers).
    using LyricsManagementMaker = std::function<QWidget*(const AppContext&, std::shared_ptr<Track>, QWidget* parent)>;

    // Over the application's player and store.
    explicit StudySection(const AppContext& context, QWidget* parent = nullptr);
    // Over a given player and services (tests).
    StudySection(const AppContext& context, CompanionTranscriptPlayer* player, CompanionTranscriptServices services,
                 QWidget* parent = nullptr);
    ~StudySection() override;

    CompanionTranscriptController* controller() const { return controller_; }
    CompanionTranscriptView* transcript() const { return transcript_; }
    double displayTime() const { return displayTime_; }
    QAbstractButton* lyricsButton() const;
    QAbstractButton* backButton() const;
    QAbstractButton* forwardButton() const;
    QAbstractButton* explainButton() const;
    // The display-mode control and its menu (one checkable entry per mode,
    // named by the mode's raw value).
    QAbstractButton* displayModeButton() const;
    QMenu* displayModeMenu() const { return displayModeMenu_; }
    void seekBy(double offset);

    static void setLyricsManagementMaker(LyricsManagementMaker maker);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class ExplainButton;
    void build(CompanionTranscriptPlayer* player, CompanionTranscriptServices services);
    void refreshControls();
    void refreshDisplayMode();
    void openDisplayModeMenu();
    void setDisplayTime(double seconds);
    void openLyricsManagement();
    // Companion mode is on while this section is on screen, and only this
    // section's own leaving turns it off.
    void holdCompanionMode(bool hold);

    AppContext context_;
    CompanionTranscriptPlayer* player_ = nullptr;
    CompanionTranscriptController* controller_ = nullptr;
    CompanionTranscriptView* transcript_ = nullptr;
    GlowIconButton* lyrics_ = nullptr;
    GlowIconButton* displayMode_ = nullptr;
    QMenu* displayModeMenu_ = nullptr;
    QActionGroup* displayModes_ = nullptr;
    GlowIconButton* back_ = nullptr;
    GlowIconButton* forward_ = nullptr;
    ExplainButton* explain_ = nullptr;
    double displayTime_ = 0;
    bool holdsCompanionMode_ = false;
};

// Registers the section's content with the shell.
void registerStudySection();

}  // namespace corvanel
