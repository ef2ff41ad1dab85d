#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

namespace corvanel {

class VideoTransportPlayer;

// The video bar's timeline: elapsed time, the scrub slider and the remaining
// time. It keeps its own copy of the player's times, so a drag never fights
// incoming time updates; a drag seeks once, on release. Skips seek from here
// too, as the position they start from is this copy's. Laid out left to
// right in every language. Main thread.
class VideoScrubber : public QWidget {
    Q_OBJECT
public:
    // The narrowest the time line gets; the bar lays itself out around it.
    static constexpr int kMinimumWidth = 160;

    // `onUserInteraction` runs for every edit of the slider.
    VideoScrubber(VideoTransportPlayer* player, std::function<void()> onUserInteraction, QWidget* parent = nullptr);

    double displayCurrentTime() const { return displayCurrentTime_; }
    double displayDuration() const { return displayDuration_; }
    double scrubTime() const { return scrubTime_; }
    bool isScrubbing() const { return isScrubbing_; }
    // The scrubbed time while dragging, else the current time.
    double timelinePosition() const;
    bool canSeek() const;

    // The player's times; while dragging only the duration follows.
    void setPlayerTimes(double current, double duration);
    // Seeks `seconds` from the shown position, within the track.
    void skip(double seconds);
    void refresh();

    QSlider* slider() const { return slider_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* remainingLabel() const { return remaining_; }

private:
    void setScrubTime(double value);
    void scrubEditingChanged(bool editing);
    void seek(double seconds);

    QPointer<VideoTransportPlayer> player_;
    std::function<void()> onUserInteraction_;
    double displayCurrentTime_ = 0;
    double displayDuration_ = 0;
    double scrubTime_ = 0;
    bool isScrubbing_ = false;
    QLabel* elapsed_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* remaining_ = nullptr;
};

}  // namespace corvanel
