#pragma once

#include <QImage>
#include <memory>
#include <optional>

namespace corvanel {

class Track;

// The application icon that shows the current artwork. Main thread.
class WindowIconUpdater {
public:
    virtual ~WindowIconUpdater() = default;
    // Shows `image` after a short debounce; none restores the application icon.
    virtual void scheduleIconUpdate(const std::optional<QImage>& image) = 0;
    // Shows the track's artwork (or the application icon when it has none).
    virtual void updateWindowIcon(const std::shared_ptr<Track>& track) = 0;
};

// Changes nothing.
class NullWindowIconUpdater final : public WindowIconUpdater {
public:
    void scheduleIconUpdate(const std::optional<QImage>&) override {}
    void updateWindowIcon(const std::shared_ptr<Track>&) override {}
};

}  // namespace corvanel
