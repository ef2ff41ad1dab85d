#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include "platform/media/CapturedAudio.h"
#include <memory>
#include <optional>

namespace corvanel {

class MediaByteSource;

// What an item plays: an address, or bytes read through a byte source (the
// address then only names it, with a scheme of the source's own).
struct MediaPlayerItem {
    QUrl url;
    QString userAgent;  // for HTTP requests of a stream; empty sends the player's own
    QString referrer;   // sent as Referer with a stream's HTTP requests; empty sends none
    bool isLiveStream = false;
    std::shared_ptr<MediaByteSource> byteSource;
    bool audioOnly = false;  // no picture is decoded
};

// What the media player does with the item right now.
enum class MediaPlayerTimeControl { paused, waitingToPlay, playing };

// The kinds of stream the current item carries, once known.
struct MediaPlayerStreams {
    int video = 0;
    int audio = 0;
    bool operator==(const MediaPlayerStreams&) const = default;
};

// Why an item could not play, as far as the player can tell.
struct MediaPlayerFailure {
    enum class Reason {
        other,              // an error of the player itself
        connectionRefused,  // the server refused the connection
        hostNotFound,       // the server's name is unknown
        cannotConnect,      // no connection could be made (no answer)
        connectionLost,     // the connection broke before anything played
        redirectLoop,       // the address redirects in a loop, or too often
        notFound,           // the server has no such stream (404, 410)
        accessDenied,       // the server refused access (401, 403, 407)
        serverError,        // another HTTP error status
        streamEnded,        // a live stream stopped sending after it played
        unsupportedFormat,  // not a kind of media the player can play
        decodeFailed,       // the media is damaged or cannot be decoded
        readFailed,         // a local file could not be read
    };
    Reason reason = Reason::other;
    QString server;      // host (and port when the address names one) of a stream
    int httpStatus = 0;  // the answer's status when the server gave one
    QString message;     // the media framework's own words, for logs
};

// The media player behind the video and live-stream backend: one item at a
// time (a local file or an http/https stream), picture frames for a view,
// volume, rate with the pitch kept. Main thread; its signals arrive on the
// main thread and only ever concern the current item: news of an item that
// was replaced is dropped.
class MediaPlayerEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Installs the item (paused, loading). `userAgent` goes with every HTTP
    // request of a stream; empty sends the player's own.
    virtual void setItem(const QUrl& url, const QString& userAgent, bool isLiveStream) = 0;
    // Installs an item that may read through a byte source (paused, loading).
    virtual void installItem(const MediaPlayerItem& item) { setItem(item.url, item.userAgent, item.isLiveStream); }
    // Removes the item.
    virtual void clearItem() = 0;
    virtual bool hasItem() const = 0;

    // Plays at `rate` (pitch kept); a live stream plays at 1.
    virtual void play(double rate) = 0;
    virtual void pause() = 0;
    virtual MediaPlayerTimeControl timeControl() const = 0;
    // Seconds; seekFinished() follows.
    virtual void seek(double seconds) = 0;
    // Seconds played; not a number when unknown.
    virtual double currentTime() const = 0;
    // The item's length when known and finite.
    virtual std::optional<double> duration() const = 0;
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
    // The size of the item's picture; empty without one.
    virtual QSize presentationSize() const = 0;
    // Hands every buffer of the items' audio (before the rate change and the
    // volume) to `handler` on the streaming thread, and tells `failure` of
    // each buffer it could not read; empty removes them. False when this
    // player cannot capture.
    virtual bool setAudioCapture(CapturedAudioHandler handler, CapturedAudioFailureHandler failure = {}) {
        (void)handler;
        (void)failure;
        return false;
    }
    // Plays the sound through the sound server's sink `sinkName`, moving the
    // current item's stream there; empty plays through the system default.
    // Kept for the items that follow.
    virtual void setAudioOutputDevice(const QString& sinkName) { (void)sinkName; }
    // Why the current item failed, once failed() was sent for it; none when
    // it has not failed or this player cannot tell.
    virtual std::optional<MediaPlayerFailure> failure() const { return std::nullopt; }
    // Frames of all items since this player was made that a newer frame
    // replaced before they were shown.
    virtual quint64 droppedFrameCount() const { return 0; }
    // When the frame most recently handed to frameReady arrived from the
    // decoder: nanoseconds of the monotonic clock (CLOCK_MONOTONIC, the one
    // QElapsedTimer reads); inside a frameReady handler it is that frame's.
    // 0 before any frame.
    virtual qint64 frameArrivalNanoseconds() const { return 0; }

Q_SIGNALS:
    // The item can play (its streams were found and it prerolled).
    void readyToPlay();
    void timeControlChanged(corvanel::MediaPlayerTimeControl control);
    void streamsFound(const corvanel::MediaPlayerStreams& streams);
    void presentationSizeChanged(const QSize& size);
    void seekFinished();
    void playedToEnd();
    // The item cannot play (any more); the text says why.
    void failed(const QString& message);
    // A picture to show.
    void frameReady(const QImage& frame);
};

}  // namespace corvanel
