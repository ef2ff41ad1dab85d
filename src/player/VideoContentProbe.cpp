#include "player/VideoContentProbe.h"

#include <QFileInfo>
#include <QUrl>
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
    const bool result = probe_(path);
    if (cache_.size() > 4096)
        cache_.clear();  // bounded: one entry per file the player has seen
    cache_.insert(path, Entry{size, modified, result});
    return result;
}

std::optional<int> VideoContentProbe::countVideoStreams(const QString& path, double timeoutSeconds) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(GstClockTime(timeoutSeconds * GST_SECOND), &error);
    if (!discoverer) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    g_clear_error(&error);
    std::optional<int> count;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        int n = 0;
        GList* streams = gst_discoverer_info_get_video_streams(info);
        for (GList* s = streams; s; s = s->next) {
            if (!gst_discoverer_video_info_is_image(GST_DISCOVERER_VIDEO_INFO(s->data)))
                ++n;
        }
        gst_discoverer_stream_info_list_free(streams);
        count = n;
    }
    if (info)
        g_object_unref(info);
    g_object_unref(discoverer);
    return count;
}

}  // namespace corvanel
