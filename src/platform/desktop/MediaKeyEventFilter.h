#pragma once

#include <QObject>
#include <functional>

namespace corvanel {

// The keyboard's media keys as the application receives them while one of
// its windows has the focus.
enum class MediaKey { play, nextTrack, previousTrack };

// An application-wide event filter that hands key presses of the media keys
// to a handler; auto-repeats and releases pass through. The handler returns
// true to consume the event. Main thread.
class MediaKeyEventFilter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(MediaKey)>;
    explicit MediaKeyEventFilter(Handler handler, QObject* parent = nullptr);
    ~MediaKeyEventFilter() override;

    // Installs the filter on the application object; removes it again.
    void install();
    void remove();
    bool isInstalled() const { return installed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler handler_;
    bool installed_ = false;
};

}  // namespace corvanel
