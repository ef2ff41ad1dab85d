#pragma once

#include "player/PlaybackBackend.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class Track;
class VideoContentProbe;

// Which backend plays a track (streams and pictures on the media player,
// remote episodes streamed, the rest on the audio engine), and where a track
// resumes. Main thread: the picture probe keeps a cache.
class PlaybackBackendChoice {
public:
    // `fileHasVideoStream` answers for one local file; GStreamer's discoverer when empty.
    explicit PlaybackBackendChoice(std::function<bool(const QString& path)> fileHasVideoStream = {});
    ~PlaybackBackendChoice();

    PlaybackBackend backend(const Track& track) const;
    // A track with a video extension whose file holds a picture.
    bool isVideoTrack(const Track* track) const;
    // A video extension, and a remote address, a missing file or a picture in the file.
    bool hasVideoContent(const std::optional<QUrl>& url) const;

    // Live radio and HLS streams.
    static bool isStream(const Track& track);
    static bool hasVideoExtension(const Track& track);
    // The saved position a track starts from: only episodes, videos and items
    // of ten minutes or more keep one, and none near their end.
    static double resumePosition(const Track& track);
    // Whether the player saves the position of `track`; `knownDuration` is
    // the length the player learned from the backend (0 when none).
    static bool remembersPosition(const Track& track, double knownDuration);

    static constexpr double kPositionMemoryMinimum = 600;

private:
    std::unique_ptr<VideoContentProbe> probe_;
};

}  // namespace corvanel
