#pragma once

#include "playback/MediaPlayerBackend.h"

#include <QString>
#include <QUrl>

namespace corvanel {

// A podcast stream downloaded completely while it played.
struct PodcastStreamCacheFile {
    QUrl originalURL;   // the streamed remote address
    QUrl temporaryURL;  // the finished cache file on disk
    QString contentType;  // the MIME type the server gave
};

// What the podcast streaming backend reports to the player. Callbacks may
// come on any thread; the cache completion comes on the main thread.
class PodcastStreamingServiceDelegate {
public:
    virtual ~PodcastStreamingServiceDelegate() = default;
    virtual void podcastStreamingServiceDidChangeState(const PlaybackState& state) = 0;
    virtual void podcastStreamingServiceDidUpdateTime(double seconds) = 0;
    virtual void podcastStreamingServiceDidFinishPlaying() = 0;
    virtual void podcastStreamingServiceDidFail(const AudioError& error) = 0;
    // The transcription-capture state changed.
    virtual void podcastStreamingServiceDidNotify() = 0;
    virtual void podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) = 0;
};

// The backend that streams podcast episodes through a caching loader.
// Main thread.
class PodcastStreamingBackend : public MediaPlayerBackend {
public:
    ~PodcastStreamingBackend() override = default;

    virtual void setDelegate(PodcastStreamingServiceDelegate* delegate) = 0;

    // Prepares the streaming item of an episode URL (see LoadCompletion).
    virtual void load(const QUrl& url, LoadCompletion completion) = 0;
};

}  // namespace corvanel
