#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <optional>

namespace corvanel {

class ManagedWindow;
class WindowFrameKeeper;
class WindowManager;
struct ExplanationWindowRequest;

// The windows opened beside the player: the one preferences window and any
// number of explanation windows, each cascaded from the latest. They are
// made by the window manager's factory. Main thread only.
class AuxiliaryWindows {
public:
    AuxiliaryWindows(WindowManager& factory, WindowFrameKeeper& frames);

    ManagedWindow* preferencesWindow() const { return preferencesWindow_; }
    const QHash<QString, QPointer<ManagedWindow>>& explanationWindows() const { return explanationWindows_; }
    std::optional<QString> latestExplanationWindowIdentifier() const { return latestExplanationWindowIdentifier_; }

    // The preferences window in front; the window when it was just made.
    ManagedWindow* showPreferencesWindow();
    void showExplanationWindow(const ExplanationWindowRequest& request);

    // The preferences window leaves the slot (it closes).
    ManagedWindow* takePreferencesWindow();
    // An explanation window closes: false when `identifier` names none.
    bool closeExplanationWindow(const QString& identifier);

private:
    WindowManager& factory_;
    WindowFrameKeeper& frames_;
    QPointer<ManagedWindow> preferencesWindow_;
    QHash<QString, QPointer<ManagedWindow>> explanationWindows_;
    std::optional<QString> latestExplanationWindowIdentifier_;
};

}  // namespace corvanel
