#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace corvanel {

// Whether a local media file holds a picture: a video stream that is not an
// attached picture (cover art). Answers are cached per path, size and
// modification time, since the player asks on every time update. Main thread.
class VideoContentProbe {
public:
    // `probe` answers for one file; GStreamer's discoverer when empty.
    explicit VideoContentProbe(std::function<bool(const QString& path)> probe = {});

    // False for a file that does not exist (the caller decides what that means).
    bool hasVideo(const QString& path);
    // Counts video streams that are not still images, within `timeoutSeconds`;
    // none when the file cannot be read.
    static std::optional<int> countVideoStreams(const QString& path, double timeoutSeconds = 3.0);

private:
    struct Entry {
        qint64 size = -1;
        QDateTime modified;
        bool hasVideo = false;
    };
    std::function<bool(const QString&)> probe_;
    QHash<QString, Entry> cache_;
};

}  // namespace corvanel
