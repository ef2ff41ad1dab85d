#pragma once
// The study transcript following playback: the line being spoken at the
// display time, the row kept at the list's centre, and the user's scrolling,
// which stops the following and, once it rests, seeks to the centred line.

#include <QObject>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class CompanionTranscriptController;
class CompanionTranscriptEnvironment;
class LearningSegment;

class CompanionTranscriptFollowing : public QObject {
    Q_OBJECT
public:
    using Rows = std::vector<std::shared_ptr<LearningSegment>>;
    enum class ScrollPhase { idle, tracking, interacting, decelerating, animating };

    CompanionTranscriptFollowing(const CompanionTranscriptEnvironment& environment,
                                 CompanionTranscriptController& transcript);

    double now() const { return now_; }
    void setDisplayTime(double seconds);
    // Follows the display time again (on appearing).
    void followDisplayTime();
    // Takes the display time as now without moving the current line; the
    // next rows place it.
    void resetNowToDisplayTime() { now_ = displayTime_; }
    // New rows: their starts and the line current at now.
    void takeRows(const Rows& rows);

    std::optional<int> currentSegmentIndex() const { return currentIndex_; }
    std::optional<QUuid> centeredID() const { return centeredID_; }
    void forgetCentre() { centeredID_.reset(); }
    bool isUserScrolling() const { return isUserScrolling_; }
    bool seekOnIdle() const { return seekOnIdle_; }

    void scrollToCurrentSegment(bool animated);
    void handleScrollPhase(ScrollPhase phase);
    // The row under the list's centre while the user scrolls.
    void setCenteredRow(int position);

Q_SIGNALS:
    void currentIndexChanged(int previous, int current);
    // Scroll the row at `position` to the centre.
    void centerRequested(int position, bool animated);

private:
    const Rows& rows() const;
    void setNow(double seconds);
    void updateCurrentIndex();

    const CompanionTranscriptEnvironment& env_;
    CompanionTranscriptController& transcript_;
    std::vector<double> starts_;
    bool startsOrdered_ = true;
    std::optional<int> currentIndex_;
    double now_ = 0;
    double displayTime_ = 0;
    std::optional<QUuid> centeredID_;
    bool isUserScrolling_ = false;
    bool seekOnIdle_ = false;
};

}  // namespace corvanel
