#pragma once

#include "platform/desktop/MediaKeyEventFilter.h"
#include "platform/desktop/RemoteCommandCenter.h"

#include <QObject>
#include <memory>
#include <optional>

namespace corvanel {

class LibraryManager;
class PlayerEventRecorder;
class PlayerPlaybackModes;
class PlayerState;
class PlayerTransport;

// Turns the keyboard's media keys and the desktop's remote commands (MPRIS)
// into player requests. One press can arrive both ways: time stamps on the
// monotonic clock keep it from acting twice. Mirrors the current track's
// favourite state into the like command and toggles favourites. Main thread.
class MediaKeyHandler : public QObject {
    Q_OBJECT
public:
    static constexpr double kDebounceInterval = 0.8;
    static constexpr double kPlayPauseDebounceInterval = 0.3;

    // What a command moves (the transport, the speed) and reads (the current
    // track and state); the recorder notes where a skip came from.
    struct Parts {
        PlayerTransport& transport;
        PlayerState& state;
        PlayerEventRecorder& recorder;
        PlayerPlaybackModes& modes;
    };

    MediaKeyHandler(Parts parts, LibraryManager& library, RemoteCommandCenter& commands, QObject* parent = nullptr);
    ~MediaKeyHandler() override;

    void setupKeyboardMonitoring();
    void setupRemoteCommands();
    void setupObservers();
    void teardown();

    void updateLikeCommandState();
    void updateCommandAvailability();
    void removeRemoteCommandTargets();

    // True when the key was taken (consumed).
    bool handleMediaKeyEvent(MediaKey key);
    bool shouldDebouncePlayPause();
    RemoteCommandStatus handleLikeCommand(bool isNegative);

    bool isKeyboardMonitoringInstalled() const;

private:
    RemoteCommandStatus handleRemote(const RemoteCommandEvent& event);
    bool debounced(std::optional<double>& stamp, double window);
    void togglePlayPause(const QString& prefix);
    void record(const QString& reason);

    Parts parts_;
    LibraryManager& library_;
    RemoteCommandCenter& commands_;
    std::unique_ptr<MediaKeyEventFilter> eventMonitor_;
    QList<QMetaObject::Connection> cancellables_;
    int favoriteObserver_ = -1;
    std::optional<double> lastNextTrackTime_;
    std::optional<double> lastPreviousTrackTime_;
    std::optional<double> lastPlayPauseTime_;
};

}  // namespace corvanel
