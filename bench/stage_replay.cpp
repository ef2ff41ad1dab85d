// stage-replay FILE [--lrc FILE] [--scene ID] [--render DIR]: decodes a song at full speed
// and runs the spectrum core and the performance model at 15 fps of stream
// time, printing one line a frame:
//   FRAME t=<s> scene=<id|-> onset=<strength> triggers=<raw values,|->
// With --render, each frame is also drawn by the scene host into DIR as a
// 1280 x 800 PNG.
#include "StageFrameRunner.h"

#include "lyrics/LyricsTextParser.h"
#include "platform/media/GstAudioEngine.h"
#include "transcription/TimedSubtitleLine.h"
#include "ui/stage/StageSceneHostView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <cstdio>
#include <memory>

using namespace corvanel;
using namespace corvanel::bench;

namespace {

// The whole file as mono float samples and its rate; empty on failure.
std::vector<float> decode(const QString& path, int& rate) {
    GstElement* pipeline = gst_pipeline_new("replay");
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !source || !decoder || !convert || !sink)
        return {};
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    GstCaps* caps = gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(F32) ", layout=(string)interleaved");
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipeline), source, decoder, convert, sink, nullptr);
    gst_element_link(source, decoder);
    gst_element_link(convert, sink);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         GstPad* target = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
                         if (!gst_pad_is_linked(target))
                             gst_pad_link(pad, target);
                         gst_object_unref(target);
                     }),
                     convert);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<float> mono;
    rate = 0;
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstAudioInfo info;
        if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))) {
            rate = GST_AUDIO_INFO_RATE(&info);
            const int channels = std::max(1, int(GST_AUDIO_INFO_CHANNELS(&info)));
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* f = reinterpret_cast<const float*>(map.data);
                const size_t frames = map.size / sizeof(float) / size_t(channels);
                for (size_t i = 0; i < frames; ++i) {
                    float sum = 0;
                    for (int c = 0; c < channels; ++c)
                        sum += f[i * size_t(channels) + size_t(c)];
                    mono.push_back(sum / float(channels));
                }
                gst_buffer_unmap(buffer, &map);
            }
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return mono;
}

QList<TimedSubtitleLine> readLrc(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const Lyrics lyrics = LyricsTextParser::parseLyricsText(QString::fromUtf8(file.readAll()), QStringLiteral("replay"),
                                                            QStringLiteral("replay"));
    QList<TimedSubtitleLine> lines;
    for (qsizetype i = 0; i < lyrics.lines.size(); ++i) {
        TimedSubtitleLine line;
        line.start = lyrics.lines[i].timestamp;
        line.end = i + 1 < lyrics.lines.size() ? lyrics.lines[i + 1].timestamp : line.start + 5;
        line.text = lyrics.lines[i].text;
        line.source = TimedSubtitleLine::Source::lyrics;
        lines.append(line);
    }
    return lines;
}

char fixed3Buffer[64];
const char* fixed3(double v) {
    std::snprintf(fixed3Buffer, sizeof fixed3Buffer, "%.3f", v);
    return fixed3Buffer;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    // Frames are drawn by the real scene host, off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString file, lrc, scene, renderDir;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--lrc" && i + 1 < args.size())
            lrc = args[++i];
        else if (args[i] == u"--scene" && i + 1 < args.size())
            scene = args[++i];
        else if (args[i] == u"--render" && i + 1 < args.size())
            renderDir = args[++i];
        else if (file.isEmpty())
            file = args[i];
        else {
            std::fprintf(stderr, "usage: stage-replay FILE [--lrc FILE] [--scene ID] [--render DIR]\n");
            return 2;
        }
    }
    if (file.isEmpty()) {
        std::fprintf(stderr, "usage: stage-replay FILE [--lrc FILE] [--scene ID] [--render DIR]\n");
        return 2;
    }
    GstAudioEngine::ensureGStreamer();
    int rate = 0;
    const std::vector<float> mono = decode(file, rate);
    if (mono.empty() || rate <= 0) {
        std::fprintf(stderr, "stage-replay: cannot decode %s\n", qPrintable(file));
        return 1;
    }
    StageFrameRunner runner(rate);
    if (!scene.isEmpty()) {
        const auto preference = fromRawValue<PlayerStageScenePreference>(scene);
        if (!preference) {
            std::fprintf(stderr, "stage-replay: unknown scene %s\n", qPrintable(scene));
            return 2;
        }
        runner.model().setScenePreference(*preference);
    }
    StageContentContext context;
    context.track.title = QFileInfo(file).completeBaseName();
    context.track.objectURI = QStringLiteral("x-corvanel-object:Track/replay");
    context.track.duration = double(mono.size()) / rate;
    context.track.source = StageTrackSnapshot::Source::localFile;
    if (!lrc.isEmpty())
        context.timeline = StageTimelineSnapshot(readLrc(lrc), QStringLiteral("lyrics"));
    const double length = double(mono.size()) / rate;
    std::unique_ptr<StageSceneHostView> host;
    QImage image;
    std::optional<StageComposition> show;
    if (!renderDir.isEmpty()) {
        if (!QDir().mkpath(renderDir)) {
            std::fprintf(stderr, "stage-replay: cannot make %s\n", qPrintable(renderDir));
            return 1;
        }
        host = std::make_unique<StageSceneHostView>();
        host->resize(1280, 800);
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->show();
        image = QImage(1280, 800, QImage::Format_ARGB32);
        show = StageComposition::localComposition(context.timeline.lines, QFileInfo(file).fileName(), length);
    }
    for (int k = 0; k * StageFrameRunner::kFrameInterval <= length; ++k) {
        const double t = k * StageFrameRunner::kFrameInterval;
        while (runner.fedSeconds() < t + 0.2 && runner.fedSeconds() * rate < double(mono.size())) {
            const auto at = size_t(std::llround(runner.fedSeconds() * rate));
            runner.feed(mono.data() + at, int(std::min<size_t>(4096, mono.size() - at)));
        }
        const StageRuntimeSnapshot& s = runner.frame(t, context);
        QStringList triggers;
        for (StageCue::Trigger trigger : s.cue.triggers)
            triggers.append(rawValue(trigger));
        std::printf("FRAME t=%s", fixed3(t));
        std::printf(" scene=%s", s.activeScene ? qPrintable(rawValue(s.activeScene->id)) : "-");
        std::printf(" onset=%s triggers=%s\n", fixed3(s.cue.onsetStrength),
                    triggers.isEmpty() ? "-" : qPrintable(triggers.join(u',')));
        if (host) {
            StageSceneHostInput input;
            input.snapshot = s;
            input.tint = QColor(0x5B, 0xF9, 0xFF);
            input.secondaryTint = QColor(0x9B, 0xFF, 0xFF);
            input.composition = show;
            host->show(input);
            image.fill(Qt::black);
            host->render(&image);
            image.save(QDir(renderDir).filePath(QStringLiteral("frame_%1.png").arg(k, 5, 10, QLatin1Char('0'))));
        }
    }
    return 0;
}
