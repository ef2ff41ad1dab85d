/*
 * Answers whether a local file has moving video by running a probe function and remembering its
 * result per path until the file's size or modification time changes. The default probe counts the
 * file's video streams through GStreamer and treats an unreadable file as having none.
 */
#include "player/VideoContentProbe.h"

#include "platform/media/GstDiscovery.h"

#include <QFileInfo>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace corvanel {

VideoContentProbe::VideoContentProbe(std::function<bool(const QString&)> probe) : probe_(std::move(probe)) {
    if (!probe_)
        probe_ = [](const QString& path) { return countVideoStreams(path).value_or(0) > 0; };
}

bool VideoContentProbe::hasVideo(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    const auto it = cache_.constFind(path);
    if (it != cache_.constEnd() && it->size == size && it->modified == modified)
        return it->hasVideo;
    // Size and time were taken before the probe runs, so a file that grows meanwhile is stored
    // with its old size and is probed again on the next call.
    const bool result = probe_(path);
    if (cache_.size() > 4096)
        cache_.clear();  // bounded: one entry per file the player has seen
    cache_.insert(path, Entry{size, modified, result});
    return result;
}

std::optional<int> VideoContentProbe::countVideoStreams(const QString& path, double timeoutSeconds) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    const GstDiscovery found = discoverLocalFile(path, timeoutSeconds);
    if (!found.info)
        return std::nullopt;
    int count = 0;
    GList* streams = gst_discoverer_info_get_video_streams(found.info.get());
    for (GList* s = streams; s; s = s->next) {
        // Cover art is listed as a video stream too; a song with one cover gives 0.
        if (!gst_discoverer_video_info_is_image(GST_DISCOVERER_VIDEO_INFO(s->data)))
            ++count;
    }
    gst_discoverer_stream_info_list_free(streams);
    return count;
}

}  // namespace corvanel
