#pragma once

#include "platform/dispatch/Clock.h"
#include "player/WindowIconUpdater.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <memory>
#include <optional>

namespace corvanel {

class Track;

// While a track with artwork is loaded, every window's icon (the taskbar and
// switcher picture, _NET_WM_ICON) shows that artwork as a rounded square with
// the application icon as a badge in its lower right corner; otherwise the
// application icon. Requests are debounced for 0.15 s so fast track changes
// draw only the last one. Main thread only.
class WindowIconManager : public QObject, public WindowIconUpdater {
    Q_OBJECT
public:
    static constexpr int kCoverSize = 500;
    static constexpr double kDebounceDelay = 0.15;

    explicit WindowIconManager(QObject* parent = nullptr);
    ~WindowIconManager() override;
    static WindowIconManager& shared();

    void updateWindowIcon(const std::shared_ptr<Track>& track) override;
    void scheduleIconUpdate(const std::optional<QImage>& image) override;
    // The rounded tile of `artwork` with the badge (500 x 500).
    QImage makeRoundedIcon(const QImage& artwork) const;

    // The application's own icon (badge and default picture).
    static QIcon applicationIcon();
    bool showsArtwork() const { return currentArtwork_.has_value(); }
    // How many times the icon was applied (tests).
    int applyCount() const { return applyCount_; }

Q_SIGNALS:
    void iconApplied(const QIcon& icon);

private:
    void applyWindowIcon(const std::optional<QImage>& image);
    std::optional<QImage> currentArtwork_;
    TimerHandle debounceTimer_;
    int applyCount_ = 0;
};

}  // namespace corvanel
