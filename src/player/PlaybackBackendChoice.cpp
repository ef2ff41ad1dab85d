/*
 * Sorts tracks between the three backends and decides whether a playback position is kept and
 * reused. The checks go from cheap flags and file extensions to the probe, which is asked only
 * about an existing local file with a video extension. The position rules are static and go by
 * extension alone, so they never open a file.
 */
#include "player/PlaybackBackendChoice.h"

#include "model/MediaFormats.h"
#include "model/Track.h"
#include "player/VideoContentProbe.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace corvanel {

PlaybackBackendChoice::PlaybackBackendChoice(std::function<bool(const QString& path)> fileHasVideoStream)
    : probe_(std::make_unique<VideoContentProbe>(std::move(fileHasVideoStream))) {}

PlaybackBackendChoice::~PlaybackBackendChoice() = default;

bool PlaybackBackendChoice::isStream(const Track& track) { return track.isLiveStream() || track.isHLSStream(); }

bool PlaybackBackendChoice::hasVideoExtension(const Track& track) {
    const auto url = track.fileURL();
    return url && MediaFormats::supportedVideoExtensions().contains(MediaFormats::pathExtension(*url));
}

// The order matters: a stream goes to video whatever its extension, and a remote episode is
// streamed even if its address ends in a video extension. A downloaded episode falls through to
// the last two cases.
PlaybackBackend PlaybackBackendChoice::backend(const Track& track) const {
    if (isStream(track))
        return PlaybackBackend::video;
    if (track.isPodcastEpisode()) {
        const auto url = track.fileURL();
        if (url && isRemoteStreamURL(*url))
            return PlaybackBackend::podcastStreaming;
    }
    if (isVideoTrack(&track))
        return PlaybackBackend::video;
    return PlaybackBackend::audio;
}

bool PlaybackBackendChoice::isVideoTrack(const Track* track) const {
    if (!track || !hasVideoExtension(*track))
        return false;
    // Bookmarks resolve to the stored path on this platform; no access to give back.
    return hasVideoContent(track->fileURL());
}

bool PlaybackBackendChoice::hasVideoContent(const std::optional<QUrl>& url) const {
    if (!url || !MediaFormats::supportedVideoExtensions().contains(MediaFormats::pathExtension(*url)))
        return false;
    // A remote address, or a file that is gone: taken as video without opening it.
    if (!url->isLocalFile() || !QFileInfo::exists(url->toLocalFile()))
        return true;
    return probe_->hasVideo(url->toLocalFile());
}

double PlaybackBackendChoice::resumePosition(const Track& track) {
    if (isStream(track))
        return 0;
    const double p = track.lastPlaybackPosition();
    const double dur = track.duration();
    // An unknown (NaN) length counts as too short here, but episodes and videos skip this test.
    if (!track.isPodcastEpisode() && !hasVideoExtension(track) && (std::isnan(dur) || dur < kPositionMemoryMinimum))
        return 0;
    if (!std::isfinite(p) || p <= 0)
        return 0;
    // Of 3600 seconds, a position of 3430 (0.953) starts over, while 3400 (0.944) is resumed.
    // Without a usable length the position is kept as it is.
    if (std::isfinite(dur) && dur > 0 && p / dur >= 0.95)
        return 0;
    return p;
}

bool PlaybackBackendChoice::remembersPosition(const Track& track, double knownDuration) {
    if (isStream(track))
        return false;
    if (track.isPodcastEpisode())
        return true;
    if (hasVideoExtension(track))
        return true;
    // The argument order matters: std::max returns its first argument when the second is NaN, so
    // an unknown track length leaves the learned one standing.
    const double longest = std::max(knownDuration, track.duration());
    return longest >= kPositionMemoryMinimum;
}

}  // namespace corvanel
