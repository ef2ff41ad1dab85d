/*
 * Turns the stored pin settings into one flag and a set of sections, and those into a level for
 * each window held in the public slots. Both setters take the same path: change the state, store
 * it, emit, then apply the levels. Filling a slot applies nothing by itself, so a new window gets
 * its level at the next applyWindowLevels().
 */
#include "app/WindowPinController.h"

#include "model/SettingsManager.h"
#include "ui/kit/WindowSystem.h"

#include <QVariant>
#include <QWidget>

namespace corvanel {
namespace {
constexpr const char* kLevelProperty = "corvanelWindowLevel";
}

WindowPinController::WindowPinController(SettingsManager* settings, QObject* parent)
    : WindowPins(parent), settings_(settings ? settings : &SettingsManager::shared()) {
    isMainWindowPinned_ = settings_->mainWindowPinned();
    if (settings_->lyricWindowPinned())
        pinnedSections_.insert(LibrarySection::lyrics);
    if (settings_->stageWindowPinned())
        pinnedSections_.insert(LibrarySection::stage);
}

void WindowPinController::setMainWindowPinned(bool pinned) {
    if (pinned != isMainWindowPinned_) {
        isMainWindowPinned_ = pinned;
        settings_->setMainWindowPinned(pinned);
        Q_EMIT isMainWindowPinnedChanged(pinned);
    }
    // Runs even when the pin is unchanged, so repeating the current value still levels windows put
    // into slots since.
    applyWindowLevels();
}

void WindowPinController::setSectionPinned(LibrarySection section, bool pinned) {
    if (LibrarySections::isPinnable(section) && pinnedSections_.contains(section) != pinned) {
        if (pinned)
            pinnedSections_.insert(section);
        else
            pinnedSections_.remove(section);
        // The else branch relies on stage being the one other pinnable section; a third would
        // overwrite the stage's setting.
        if (section == LibrarySection::lyrics)
            settings_->setLyricWindowPinned(pinned);
        else
            settings_->setStageWindowPinned(pinned);
        Q_EMIT pinnedSectionsChanged();
    }
    applyWindowLevels();
}

int WindowPinController::windowLevel(LibrarySection section) const {
    if (pinnedSections_.contains(section))
        return kFloatingLevel;
    // Unpinned lyrics follow the main window: with only the main window pinned, lyrics get 3 and
    // stage gets 0.
    return section == LibrarySection::lyrics ? mainLevel() : kNormalLevel;
}

void WindowPinController::applyWindowLevels() {
    for (QWidget* window : {mainWindow.data(), nowPlayingQueueWindow.data(), equalizerWindow.data(),
                            playlistWindow.data()})
        setLevel(window, mainLevel());
    setLevel(lyricWindow, windowLevel(LibrarySection::lyrics));
    for (auto it = pinnableSectionWindows.begin(); it != pinnableSectionWindows.end(); ++it)
        setLevel(it.value(), windowLevel(it.key()));
}

int WindowPinController::appliedLevel(const QWidget* window) {
    // A window that was never levelled has no such property, and the invalid QVariant converts to
    // 0, the normal level.
    return window ? window->property(kLevelProperty).toInt() : kNormalLevel;
}

void WindowPinController::setLevel(QWidget* window, int level) {
    if (!window)
        return;
    window->setProperty(kLevelProperty, level);
    WindowSystem::shared().setKeepAbove(window, level == kFloatingLevel);
}

}  // namespace corvanel
