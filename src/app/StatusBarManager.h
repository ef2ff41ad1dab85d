#pragma once

#include "playback/PlaybackState.h"

#include <QObject>
#include <functional>
#include <QPointer>

#include <QMenu>
#include <QSystemTrayIcon>
class QWidget;

namespace corvanel {

class PlayerManager;

// The status item in the desktop's tray (StatusNotifierItem, else XEmbed):
// its symbol follows playback ("play.fill", "pause.fill", else
// "music.note"); a click opens a small dark popover with the player controls
// at the item (or at the pointer when the tray does not say where it is), and
// an outside click closes it. A context menu offers the same basic commands,
// as some trays only show menus. Main thread only.
class StatusBarManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 250;
    static constexpr int kPopoverHeight = 300;

    explicit StatusBarManager(QObject* parent = nullptr);
    ~StatusBarManager() override;
    static StatusBarManager& shared();

    // Creates the item, its menu and the popover; prints "Failed to create
    // status item" where no tray exists.
    void setupStatusItem();
    // The item's context menu, in the interface language and rebuilt when it
    // changes; made by setupStatusItem, or alone where no tray exists.
    void setupContextMenu();
    // The icon follows what `player` plays, and the menu's transport drives it.
    void observePlayer(PlayerManager& player);
    void setupPopover();
    void togglePopover();
    // Closes the popover.
    void teardown();
    void removeEventMonitor() {}
    void removeStatusItem();

    // The icon rule: with a current track, playing and paused have their
    // symbols; anything else shows the note.
    void updateStatusItemIcon(bool hasCurrentTrack, const PlaybackState& state);
    static QString symbolFor(bool hasCurrentTrack, const PlaybackState& state);
    QString currentSymbol() const { return currentSymbol_; }
    // The symbol in the text colour of the desktop's palette (`desktop`),
    // ringed in its window colour so it reads on a light and a dark panel.
    static QIcon trayIcon(const QString& symbol, const QPalette& desktop);

    QSystemTrayIcon* statusItem() const { return statusItem_; }
    QWidget* popover() const { return popover_; }
    QMenu* contextMenu() const { return contextMenu_; }
    bool isPopoverShown() const;

    // What the context menu's commands do (observePlayer connects the player).
    struct Commands {
        std::function<void()> playPause;
        std::function<void()> next;
        std::function<void()> previous;
    };
    void setCommands(Commands commands) { commands_ = std::move(commands); }

private:
    void applyIcon();
    void retranslateContextMenu();
    QPointer<QSystemTrayIcon> statusItem_;
    QPointer<QWidget> popover_;
    QPointer<QMenu> contextMenu_;
    // Text keys of the menu's actions, in menu order.
    QList<std::pair<QPointer<QAction>, QString>> menuTexts_;
    QString currentSymbol_ = QStringLiteral("music.note");
    Commands commands_;
};

}  // namespace corvanel
