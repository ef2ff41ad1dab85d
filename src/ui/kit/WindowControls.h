#pragma once

#include "ui/kit/LibrarySection.h"

#include <QObject>
#include <functional>
#include <optional>

class QWidget;

namespace corvanel {

class LyricsManager;
class SettingsManager;
class WindowPins;
struct ExplanationWindowRequest;

// What the stage section shows: the video picture or the stage scene.
enum class PlaybackVisualSectionContent { video, stage };

// What the views ask of the application's windows: the drawer and the
// section windows, the pins, full-screen stage, snapping and the windows
// they open. The shell's window manager implements it. Main thread only.
class WindowControls : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanel::PlaybackVisualSectionContent playbackVisualSectionContent READ playbackVisualSectionContent
                   NOTIFY playbackVisualSectionContentChanged)
public:
    using QObject::QObject;

    // The one registry the views reach the shell's window manager through.
    // The manager registers itself when made and leaves when destroyed;
    // null while there is none.
    static WindowControls* registered();
    static void setRegistered(WindowControls* controls);
    // Leaves the registry when `controls` is the one registered.
    static void unregister(WindowControls* controls);
    // The registered manager, or the one the installed maker makes on first
    // use (the shell installs the maker).
    static WindowControls& shared();
    static void setMaker(std::function<WindowControls&()> maker);

    virtual SettingsManager& settings() const = 0;
    virtual WindowPins& pinController() const = 0;
    // The lyric window's lyrics.
    virtual LyricsManager& lyricsManager() = 0;

    virtual void showMainWindow() = 0;
    virtual void showPreferencesWindow() = 0;
    virtual void showExplanationWindow(const ExplanationWindowRequest& request) = 0;
    virtual void updateLyricWindowTransparency(bool transparent) = 0;

    virtual std::optional<LibrarySection> drawerSection() const = 0;
    // None collapses; a detached section comes forward; lyrics open their window;
    // the section already in the drawer collapses it.
    virtual void toggleDrawerSection(std::optional<LibrarySection> section) = 0;
    // The section's own window; null when it has none.
    virtual QWidget* detachedWindow(LibrarySection section) const = 0;
    // The section is listed as detached (its window may be closing).
    virtual bool hasDetachedWindow(LibrarySection section) const = 0;

    virtual void presentStageFullScreen() = 0;
    virtual bool isStageWindowFullScreen() const = 0;
    virtual PlaybackVisualSectionContent playbackVisualSectionContent() const = 0;

    // None leaves a value as it is.
    virtual void updateSnapping(std::optional<bool> enabled, std::optional<double> distance) = 0;
    virtual bool isSnappingEnabled() const = 0;
    virtual double snappingDistance() const = 0;

Q_SIGNALS:
    void playbackVisualSectionContentChanged(corvanel::PlaybackVisualSectionContent content);
    void drawerSectionChanged();
    void detachedWindowsChanged();
    // A section window entered or left full screen.
    void windowFullScreenChanged();
};

}  // namespace corvanel
