/*
 * Makes real media files on disk by two separate routes. Audio comes from a GStreamer pipeline
 * described as text, run to its end and accepted only if the file has bytes in it. Subtitle
 * containers are muxed with libavformat: tags and streams first, then header, packets and trailer,
 * with one success flag that keeps later stages from running once an earlier one has failed.
 */
#include "TimedTextFixtures.h"

#include <QFile>
#include <gst/gst.h>

#include "support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace corvanel::test {

bool writeAudioFile(const QString& path, AudioFormat format, double seconds) {
    // A static local is initialised once, on the first call, even when several threads arrive
    // together.
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    const char* encoder = "";
    switch (format) {
        case AudioFormat::mp3:
            encoder = "lamemp3enc ! xingmux";
            break;
        case AudioFormat::m4a:
            encoder = "avenc_aac ! mp4mux";
            break;
        case AudioFormat::flac:
            encoder = "flacenc";
            break;
        case AudioFormat::ogg:
            encoder = "vorbisenc ! oggmux";
            break;
    }
    // Rounds down and adds one buffer, so the tone is not cut short: 1 second is 43.07 buffers,
    // giving 44, or about 1.02 s. Zero seconds still gives one buffer.
    const int buffers = int(seconds * 44100 / 1024) + 1;
    const QByteArray description =
        QStringLiteral(
            "audiotestsrc num-buffers=%1 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! "
            "audioconvert ! %2 ! filesink name=sink")
            .arg(buffers)
            .arg(QString::fromLatin1(encoder))
            .toUtf8();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    // gst_parse_launch can return a pipeline and an error together, so either one counts as
    // failure and both are released.
    if (!pipeline || error) {
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    // The path is set as a property, not put in the description, where spaces or quotes would be
    // parsed. The lookup returns a reference of its own, released below.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);
    const bool ok = runPipelineToEos(pipeline, qint64(60 * GST_SECOND));
    return ok && QFile(path).size() > 0;
}

bool writeSubtitleContainer(const QString& path, const char* container, const QList<SubtitleStream>& streams,
                            const QList<std::pair<QString, QString>>& tags) {
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, container, name.constData()) < 0 || !out)
        return false;
    for (const auto& [key, value] : tags)
        av_dict_set(&out->metadata, key.toUtf8().constData(), value.toUtf8().constData(), 0);
    bool ok = true;
    for (const SubtitleStream& s : streams) {
        const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(s.codec.toLatin1().constData());
        AVStream* stream = avformat_new_stream(out, nullptr);
        if (!codec || !stream) {
            ok = false;
            break;
        }
        stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        stream->codecpar->codec_id = codec->id;
        stream->time_base = AVRational{1, 1000};
        if (codec->id == AV_CODEC_ID_ASS) {
            static const char header[] =
                "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\n"
                "Style: Default,Arial,20\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
                "MarginV, Effect, Text\n";
            // The padding is required by libavcodec for extradata and is not counted in
            // extradata_size, nor is the string's closing NUL. Freeing the format context frees
            // this buffer.
            stream->codecpar->extradata =
                static_cast<uint8_t*>(av_mallocz(sizeof header + AV_INPUT_BUFFER_PADDING_SIZE));
            memcpy(stream->codecpar->extradata, header, sizeof header - 1);
            stream->codecpar->extradata_size = int(sizeof header - 1);
        }
        if (!s.language.isEmpty())
            av_dict_set(&stream->metadata, "language", s.language.toLatin1().constData(), 0);
    }
    if (ok)
        ok = avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE) >= 0;
    if (ok)
        ok = avformat_write_header(out, nullptr) >= 0;
    for (int i = 0; ok && i < streams.size(); ++i) {
        for (const SubtitlePacket& p : streams[i].packets) {
            AVPacket* packet = av_packet_alloc();
            av_new_packet(packet, int(p.payload.size()));
            memcpy(packet->data, p.payload.constData(), size_t(p.payload.size()));
            packet->stream_index = i;
            packet->pts = packet->dts = qint64(p.start * 1000);
            packet->duration = qint64(p.duration * 1000);
            // avformat_write_header may replace the time base requested above, so the millisecond
            // times are converted to the one the muxer settled on.
            av_packet_rescale_ts(packet, AVRational{1, 1000}, out->streams[i]->time_base);
            ok = av_interleaved_write_frame(out, packet) >= 0 && ok;
            av_packet_free(&packet);
        }
    }
    if (ok)
        ok = av_write_trailer(out) >= 0;
    // avformat_free_context does not close the file, so it is closed first, also after a failure.
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

}  // namespace corvanel::test
