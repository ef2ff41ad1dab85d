#include "platform/media/GstAudioFileOpener.h"

#include "platform/media/GstAudioEngine.h"

#include <gst/pbutils/pbutils.h>
#include <cmath>

namespace corvanel {
namespace {
constexpr GstClockTime kDiscoverTimeout = 10 * GST_SECOND;

AudioFileOpenResult failure(const QString& text) { return AudioFileOpenResult{nullptr, text}; }
}  // namespace

AudioFileOpenResult GstAudioFileOpener::open(const QUrl& url) {
    if (!GstAudioEngine::ensureGStreamer())
        return failure(QStringLiteral("GStreamer is not available"));
    if (!url.isLocalFile())
        return failure(QStringLiteral("Only local files can be opened"));
    const QString path = url.toLocalFile();

    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(kDiscoverTimeout, &error);
    if (!discoverer) {
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("No discoverer");
        if (error)
            g_error_free(error);
        return failure(text);
    }
    gchar* uri = gst_filename_to_uri(path.toUtf8().constData(), nullptr);
    GstDiscovererInfo* info = uri ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    g_free(uri);
    g_object_unref(discoverer);

    AudioFileOpenResult result;
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
        result = failure(error ? QString::fromUtf8(error->message) : QStringLiteral("The file could not be read"));
    } else {
        GList* streams = gst_discoverer_info_get_audio_streams(info);
        const GstClockTime duration = gst_discoverer_info_get_duration(info);
        if (!streams) {
            result = failure(QStringLiteral("The file holds no audio"));
        } else {
            auto* audio = GST_DISCOVERER_AUDIO_INFO(streams->data);
            const guint rate = gst_discoverer_audio_info_get_sample_rate(audio);
            const guint channels = gst_discoverer_audio_info_get_channels(audio);
            if (rate == 0 || channels == 0 || !GST_CLOCK_TIME_IS_VALID(duration)) {
                result = failure(QStringLiteral("The audio format or length could not be read"));
            } else {
                auto file = std::make_shared<AudioFile>();
                file->url = url;
                file->path = path;
                file->sampleRate = double(rate);
                file->channelCount = int(channels);
                file->lengthFrames = std::llround(double(duration) * double(rate) / double(GST_SECOND));
                result.file = std::move(file);
            }
            gst_discoverer_stream_info_list_free(streams);
        }
    }
    if (error)
        g_error_free(error);
    if (info)
        g_object_unref(info);
    return result;
}

}  // namespace corvanel
