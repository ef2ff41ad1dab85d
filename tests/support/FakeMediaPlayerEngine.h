/*
 * Records what is asked of a media player and lets a test act as the source of its reports. play()
 * and seek() only store values, while setControl() and setSize() change the state and emit the
 * matching signal. Setting or clearing an item resets size and control without emitting, so
 * listeners hear nothing of that reset.
 */
#pragma once

#include "platform/media/MediaPlayerEngine.h"

#include <cmath>

namespace corvanel::test {

// A media player the test drives: it records what it is asked and reports
// only what the test makes it report.
class FakeMediaPlayerEngine final : public MediaPlayerEngine {
public:
    void setItem(const QUrl& u, const QString& agent, bool live) override {
        hasItem_ = true;
        url = u;
        userAgent = agent;
        isLive = live;
        time = 0;
        size = QSize();
        control = MediaPlayerTimeControl::paused;
        ++items;
    }
    void installItem(const MediaPlayerItem& item) override {
        setItem(item.url, item.userAgent, item.isLiveStream);
        // setItem() takes no referrer, so it is stored separately. The item still counts once in
        // items.
        referrer = item.referrer;
    }
    // The url, the time and the counters stay readable after the item is gone.
    void clearItem() override {
        hasItem_ = false;
        size = QSize();
        control = MediaPlayerTimeControl::paused;
    }
    bool hasItem() const override { return hasItem_; }
    // Leaves control unchanged; the test calls setControl() to report that playback has started.
    void play(double r) override {
        rate = r;
        ++plays;
    }
    void pause() override {
        ++pauses;
        // Goes through setControl(), so the signal goes out only if the player was not already
        // paused.
        setControl(MediaPlayerTimeControl::paused);
    }
    MediaPlayerTimeControl timeControl() const override { return control; }
    void seek(double seconds) override {
        seeks.push_back(seconds);
        time = seconds;
    }
    double currentTime() const override { return time; }
    std::optional<double> duration() const override { return length; }
    double volume() const override { return volume_; }
    void setVolume(double v) override { volume_ = v; }
    QSize presentationSize() const override { return size; }

    // What the player reports.
    void setControl(MediaPlayerTimeControl c) {
        // Repeating the current value is silent, whereas setSize() emits on every call.
        if (c == control)
            return;
        control = c;
        Q_EMIT timeControlChanged(c);
    }
    void setSize(const QSize& s) {
        size = s;
        Q_EMIT presentationSizeChanged(s);
    }

    QUrl url;
    QString userAgent;
    QString referrer;
    bool isLive = false;
    int items = 0;
    int plays = 0;
    int pauses = 0;
    double rate = 0;
    std::vector<double> seeks;
    double time = 0;
    std::optional<double> length;
    QSize size;
    MediaPlayerTimeControl control = MediaPlayerTimeControl::paused;

private:
    bool hasItem_ = false;
    double volume_ = 1.0;
};

}  // namespace corvanel::test
