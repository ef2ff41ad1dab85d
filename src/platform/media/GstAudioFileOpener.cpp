/*
 * Opens a local audio file by reading its properties, not its samples: discovery of the path
 * yields stream and duration info, from which an AudioFile is filled in. A condition that fails
 * ends in a result with a null file and the reason as text. GStreamer is initialised first,
 * because the discovery relies on it.
 */
#include "platform/media/GstAudioFileOpener.h"

#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstDiscovery.h"

#include <gst/pbutils/pbutils.h>
#include <cmath>

namespace corvanel {
namespace {
constexpr double kDiscoverTimeoutSeconds = 10.0;

AudioFileOpenResult failure(const QString& text) { return AudioFileOpenResult{nullptr, text}; }
}  // namespace

AudioFileOpenResult GstAudioFileOpener::open(const QUrl& url) {
    if (!GstAudioEngine::ensureGStreamer())
        return failure(QStringLiteral("GStreamer is not available"));
    if (!url.isLocalFile())
        return failure(QStringLiteral("Only local files can be opened"));
    const QString path = url.toLocalFile();

    const GstDiscovery found = discoverLocalFile(path, kDiscoverTimeoutSeconds);
    GstDiscovererInfo* info = found.info.get();
    AudioFileOpenResult result;
    if (!info) {
        result = failure(found.error);
    } else {
        GList* streams = gst_discoverer_info_get_audio_streams(info);
        const GstClockTime duration = gst_discoverer_info_get_duration(info);
        if (!streams) {
            result = failure(QStringLiteral("The file holds no audio"));
        } else {
            // The first audio stream in the list stands for the whole file; with two streams, the
            // second one's rate and channels are not looked at.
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
                // The duration is in nanoseconds. For one frame at 44100 Hz, 22675 ns gives
                // 0.99997, which rounding makes 1 where truncation would give 0.
                file->lengthFrames = std::llround(double(duration) * double(rate) / double(GST_SECOND));
                result.file = std::move(file);
            }
            gst_discoverer_stream_info_list_free(streams);
        }
    }
    return result;
}

}  // namespace corvanel
