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
#include "MonoFileDecoder.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <cstdio>
#include <memory>

using namespace corvanel;
using namespace corvanel::bench;

namespace {


// Gives a line no end of its own, so each ends where the next begins and the last is held for 5
// seconds: stamps at 10 and 14 become 10 to 14 and 14 to 19. A file that cannot be opened yields
// an empty list, and the replay then runs without lyrics.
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

// One buffer serves every call, so a result is good only until the next call. Two values in one
// printf would both show the later one, which is why the frame line is printed in pieces with one
// call in each.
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
    // Qt picks its platform plugin while this object is constructed, so the variable has to be set
    // before it. A value already in the environment is kept.
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString file, lrc, scene, renderDir;
    // An option takes its value along by stepping i once more. The first argument that is no
    // option is the song, and a second one ends the run with status 2.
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
    const std::vector<float> mono = decodeMono(file, rate);
    // Past this check both numbers can be divided by and indexed with: the duration is samples
    // over rate, so 441000 samples at 44100 Hz make 10 seconds.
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
    // Host, image and composition are set up only with --render. The frame loop tests the host
    // alone, so the three must be prepared together.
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
        // Has to be set before show(): the widget then counts as shown and is laid out, but no
        // window appears.
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->show();
        image = QImage(1280, 800, QImage::Format_ARGB32);
        show = StageComposition::localComposition(context.timeline.lines, QFileInfo(file).fileName(), length);
    }
    // The time is worked out from k instead of being added up, so rounding errors do not pile up
    // over a long song.
    for (int k = 0; k * StageFrameRunner::kFrameInterval <= length; ++k) {
        const double t = k * StageFrameRunner::kFrameInterval;
        // Audio is fed until it is at least 0.2 s ahead of the frame, or until the song runs out.
        // From zero at 44100 Hz that takes three blocks of 4096, since two reach only 0.186 s and
        // three reach 0.279 s.
        while (runner.fedSeconds() < t + 0.2 && runner.fedSeconds() * rate < double(mono.size())) {
            // Rounds because seconds times rate may come out just below a whole sample, and
            // cutting it off would feed that sample twice.
            const auto at = size_t(std::llround(runner.fedSeconds() * rate));
            runner.feed(mono.data() + at, int(std::min<size_t>(4096, mono.size() - at)));
        }
        const StageRuntimeSnapshot& s = runner.frame(t, context);
        QStringList triggers;
        for (StageCue::Trigger trigger : s.cue.triggers)
            triggers.append(rawValue(trigger));
        std::printf("FRAME t=%s", fixed3(t));
        std::printf(" scene=%s", s.activeScene ? qPrintable(rawValue(s.activeScene->id)) : "-");
        // A dash stands for no triggers, as for no scene above, so the line keeps the same fields.
        std::printf(" onset=%s triggers=%s\n", fixed3(s.cue.onsetStrength),
                    triggers.isEmpty() ? "-" : qPrintable(triggers.join(u',')));
        if (host) {
            StageSceneHostInput input;
            input.snapshot = s;
            input.tint = QColor(0x5B, 0xF9, 0xFF);
            input.secondaryTint = QColor(0x9B, 0xFF, 0xFF);
            input.composition = show;
            host->show(input);
            // The image is reused, so without this the previous frame would show through wherever
            // the host paints nothing opaque.
            image.fill(Qt::black);
            host->render(&image);
            // Five digits with leading zeros keep the names in frame order when sorted: frame 42
            // is frame_00042.png.
            image.save(QDir(renderDir).filePath(QStringLiteral("frame_%1.png").arg(k, 5, 10, QLatin1Char('0'))));
        }
    }
    return 0;
}
