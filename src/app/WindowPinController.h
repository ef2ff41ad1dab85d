#pragma once

#include "ui/kit/LibrarySection.h"
#include "ui/kit/WindowPins.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QWidget;

namespace corvanel {

class SettingsManager;

// Keeps the pinned states of the main window and of the pinnable section
// windows (lyrics, stage), stores them, and applies them as window levels:
// a pinned window floats above other applications' windows (level 3), every
// other window it knows stays normal (0). The main window's pin also carries
// the playlist, queue, equalizer and lyrics windows. Main thread only.
class WindowPinController : public WindowPins {
    Q_OBJECT
public:
    static constexpr int kNormalLevel = 0;
    static constexpr int kFloatingLevel = 3;

    explicit WindowPinController(SettingsManager* settings = nullptr, QObject* parent = nullptr);

    bool isMainWindowPinned() const override { return isMainWindowPinned_; }
    const QSet<LibrarySection>& pinnedSections() const override { return pinnedSections_; }

    void setMainWindowPinned(bool pinned) override;
    void setSectionPinned(LibrarySection section, bool pinned) override;
    void applyWindowLevels();
    int windowLevel(LibrarySection section) const;
    int mainLevel() const { return isMainWindowPinned_ ? kFloatingLevel : kNormalLevel; }

    // Window slots, assigned by the window manager.
    QPointer<QWidget> mainWindow;
    QPointer<QWidget> nowPlayingQueueWindow;
    QPointer<QWidget> equalizerWindow;
    QPointer<QWidget> playlistWindow;
    QPointer<QWidget> lyricWindow;
    QHash<LibrarySection, QPointer<QWidget>> pinnableSectionWindows;

    // The level last applied to a window (tests and the window manager).
    static int appliedLevel(const QWidget* window);

private:
    void setLevel(QWidget* window, int level);
    SettingsManager* settings_;
    bool isMainWindowPinned_ = false;
    QSet<LibrarySection> pinnedSections_;
};

}  // namespace corvanel
