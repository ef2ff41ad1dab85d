// stage-shots AUDIO LRC OUTDIR [SECONDS [SCENES [COVER]]]: shows the stage host and its scene
// host in a 1280 x 800 window on the current display, playing the decoded
// file in real time into the real spectrum analyzer (through a tap source of
// its own, no speakers) on the real frame ticker, and for
// each of aiComposed, auroraFlow and luminousLyrics on a light and a dark
// window saves a screenshot, prints the ticks a second, then pauses and
// prints the paints that follow. SCENES is a comma list of scene choices
// (all of them when absent; "preview" adds the settings card for every
// choice), COVER an image file shown as the track's artwork.
#include "lyrics/LyricsTextParser.h"
#include "platform/media/AudioEngine.h"
#include "platform/media/GstAudioEngine.h"
#include "stage/SpectrumAnalyzer.h"
#include "model/RawValueEnum.h"
#include "model/Track.h"
#include "ui/stage/StageSceneHostView.h"
#include "ui/stage/StageSettingsPreviewCard.h"
#include "model/AppTheme.h"
#include "ui/stage/StageVisualizerView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>
#include "MonoFileDecoder.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <cstdio>
#include <vector>

using namespace corvanel;

namespace {


// Plays decoded samples into the tap in real time, looping.
class PlaybackTap final : public AudioOutputTapSource {
public:
    // Needs at least one sample and a rate above zero, because length() divides by the rate and
    // both position() and push() take remainders by the song's size. The clock starts here and is
    // never stopped, so the song runs on from construction, whatever the stage is told. The timer
    // fires only while events are processed, which wait() sees to.
    PlaybackTap(std::vector<float> mono, int rate) : mono_(std::move(mono)), rate_(rate) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { push(); });
        clock_.start();
        timer_.start();
    }
    // With an empty tap push() sends nothing and sent_ stands still. The next tap is then handed
    // everything from that point until it has caught up with the clock.
    void setOutputTap(OutputTap tap) override { tap_ = std::move(tap); }
    std::optional<double> outputStreamTime() const override { return position(); }
    // Wraps at the end of the song: 65 seconds after the start, a 60-second song is at 5.
    double position() const { return std::fmod(clock_.elapsed() / 1000.0, length()); }
    double length() const { return double(mono_.size()) / rate_; }

private:
    // Works from the total number of samples due by now, not from a fixed amount a tick, so a late
    // timer loses nothing. At 48000 Hz a tick after 20 ms sends 960 frames; one that comes after
    // 50 ms sends 2400, as 1024, 1024 and 352. Both end and sent_ count on across loops, and only
    // at is wrapped.
    void push() {
        const auto end = qint64(clock_.elapsed() / 1000.0 * rate_);
        while (sent_ < end && tap_) {
            const qint64 at = sent_ % qint64(mono_.size());
            // The third limit stops a buffer at the end of the song. The tap gets a pointer
            // straight into mono_, so a buffer crossing the loop would read past the vector.
            const int frames = int(std::min<qint64>({1024, end - sent_, qint64(mono_.size()) - at}));
            AudioOutputTapBuffer buffer;
            buffer.samples = mono_.data() + at;
            buffer.frames = frames;
            buffer.channels = 1;
            buffer.sampleRate = rate_;
            buffer.streamTime = double(at) / rate_;
            buffer.streamEndTime = double(at + frames) / rate_;
            // Set for the first buffer and after each loop, where the stream time jumps back to
            // zero.
            buffer.discontinuous = at == 0;
            tap_(buffer);
            sent_ += frames;
        }
    }
    std::vector<float> mono_;
    int rate_;
    OutputTap tap_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 sent_ = 0;
};

QList<TimedSubtitleLine> readLrc(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const Lyrics lyrics =
        LyricsTextParser::parseLyricsText(QString::fromUtf8(file.readAll()), QStringLiteral("shots"), QStringLiteral("shots"));
    QList<TimedSubtitleLine> lines;
    for (qsizetype i = 0; i < lyrics.lines.size(); ++i) {
        TimedSubtitleLine line;
        line.start = lyrics.lines[i].timestamp;
        line.end = i + 1 < lyrics.lines.size() ? lyrics.lines[i + 1].timestamp - 0.3 : line.start + 5;
        line.text = lyrics.lines[i].text;
        line.source = TimedSubtitleLine::Source::lyrics;
        lines.append(line);
    }
    return lines;
}

// Runs the event loop for the given time instead of sleeping. The tap's timer, the animations and
// the painting all hang on events, so a plain sleep would halt the sound and the picture that are
// being measured.
void wait(double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: stage-shots AUDIO LRC OUTDIR [SECONDS]\n");
        return 2;
    }
    GstAudioEngine::ensureGStreamer();
    int rate = 0;
    std::vector<float> mono = bench::decodeMono(args[0], rate);
    // The tap divides by the rate and takes remainders by the sample count, so neither may be zero
    // from here on.
    if (mono.empty() || rate <= 0) {
        std::fprintf(stderr, "stage-shots: cannot decode %s\n", qPrintable(args[0]));
        return 1;
    }
    // The samples move into the tap, and mono is not used again. The analyzer is given a pointer
    // to the tap, so the tap is declared first and destroyed last.
    PlaybackTap tap(std::move(mono), rate);
    SpectrumAnalyzer analyzer(&tap);
    const QList<TimedSubtitleLine> lines = readLrc(args[1]);
    const QString out = args[2];
    const double at = args.size() > 3 ? args[3].toDouble() : 8.0;
    Q_UNUSED(at);
    QDir().mkpath(out);
    const double length = tap.length();

    // An empty list means every scene. "preview" alone makes the list non-empty and matches no
    // scene name, so only the cards are drawn; "preview,auroraFlow" gives the cards and that one
    // scene.
    const QStringList wanted = args.size() > 4 ? args[4].split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    QByteArray cover;
    if (args.size() > 5) {
        QFile file(args[5]);
        if (file.open(QIODevice::ReadOnly))
            cover = file.readAll();
    }
    if (wanted.contains(QStringLiteral("preview"))) {
        // The settings card for every choice, on a light and a dark skin.
        for (const QString& skinID : {QStringLiteral("classicGreen"), QStringLiteral("examDesk")}) {
            const AppTheme skin = AppTheme::resolve(skinID);
            // Counts through the enum's numbers up to off, so a choice declared after off would
            // get no card.
            for (int i = 0; i <= int(PlayerStageScenePreference::off); ++i) {
                const auto preference = PlayerStageScenePreference(i);
                QWidget window;
                window.resize(660, 240);
                auto* card = new StageSettingsPreviewCard(preference, skin, &window);
                // There is no layout, so the card is centred by hand: 20 px are left at each side
                // and 15 px above and below.
                card->setGeometry(20, 15, 620, 210);
                window.show();
                wait(1.5);
                const QString file = QDir(out).filePath(
                    QStringLiteral("preview-%1-%2.png").arg(rawValue(preference), skinID));
                window.grab().save(file);
                std::printf("PREVIEW %s %s ticks=%d file=%s\n", qPrintable(rawValue(preference)), qPrintable(skinID),
                            card->ticks(), qPrintable(file));
                // Output to a pipe or file is held back in a buffer; flushing shows each result as
                // it is made and keeps it if a later one crashes.
                std::fflush(stdout);
            }
        }
    }
    // The name serves as the filter word, the start of the file name and the label in the printed
    // line, so it should match the enum value beside it.
    struct Scene {
        PlayerStageScenePreference preference;
        const char* name;
    };
    for (const Scene& scene : {Scene{PlayerStageScenePreference::aiComposed, "aiComposed"},
                               Scene{PlayerStageScenePreference::auroraFlow, "auroraFlow"},
                               Scene{PlayerStageScenePreference::luminousLyrics, "luminousLyrics"},
                               Scene{PlayerStageScenePreference::cassetteLED, "cassetteLED"},
                               Scene{PlayerStageScenePreference::beatFireworks, "beatFireworks"},
                               Scene{PlayerStageScenePreference::discSpectrum, "discSpectrum"},
                               Scene{PlayerStageScenePreference::turntable, "turntable"},
                               Scene{PlayerStageScenePreference::rippleRings, "rippleRings"},
                               Scene{PlayerStageScenePreference::stageLights, "stageLights"},
                               Scene{PlayerStageScenePreference::lyricStage, "lyricStage"},
                               Scene{PlayerStageScenePreference::posterLyrics, "posterLyrics"},
                               Scene{PlayerStageScenePreference::subtitleSpotlight, "subtitleSpotlight"}}) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(scene.name)))
            continue;
        // Each pass builds a new track, window, host and stage, but the tap and analyzer are
        // shared and run on. A scene therefore starts wherever the song has got to, not at its
        // beginning.
        for (bool dark : {false, true}) {
            auto track = std::make_shared<Track>();
            track->setId(QUuid::createUuid());
            track->setTitle(QStringLiteral("Shots"));
            track->setDuration(length);
            track->setArtist(QStringLiteral("Kavio Band"));
            if (!cover.isEmpty())
                track->setArtworkData(cover);
            // The stage's callbacks hold references to these two, so they must be declared before
            // the window: locals are destroyed in reverse order, and the window takes the stage
            // with it first.
            bool playing = true;
            double pausedAt = 0;
            StageVisualizerInputs in;
            in.currentTrack = [track] { return track; };
            in.isPlaying = [&playing] { return playing; };
            // The tap's clock does not stop for a pause, so the paused position has to come from
            // the saved value.
            in.playbackTime = [&] { return playing ? tap.position() : pausedAt; };
            in.analyzer = &analyzer;
            in.spectrumAnalyzed = [&analyzer] { return analyzer.hearsAudio(); };
            in.duration = [length] { return length; };
            in.scenePreference = [scene] { return scene.preference; };
            in.subtitleDisplayMode = [] { return std::optional<QString>(QStringLiteral("bilingual")); };
            in.reduceMotion = [] { return false; };
            in.systemConditions = [] { return StageSystemConditions{}; };
            in.accent = [dark] { return dark ? QColor(0x5B, 0xF9, 0xFF) : QColor(0x2A, 0x6C, 0xF0); };
            // Ignores the track and duration and answers at once with the same lyrics for every
            // scene. The captured lines live in the lambda object, not in the coroutine's frame,
            // so an await added before the co_return would need that object kept alive meanwhile.
            in.resolveTimeline = [lines](std::shared_ptr<Track>, double) -> QCoro::Task<StageTimelineSnapshot> {
                co_return StageTimelineSnapshot(lines, QStringLiteral("lyrics"));
            };
            QWidget window;
            window.setWindowTitle(QStringLiteral("Kavio stage %1").arg(QLatin1String(scene.name)));
            window.resize(1280, 800);
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, dark ? QColor(0x12, 0x13, 0x1A) : QColor(0xF2, 0xF3, 0xF7));
            window.setPalette(palette);
            window.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            // Host and stage start without a parent. Adding them to the layout hands them to the
            // window, which deletes them at the end of the pass.
            auto* host = new StageSceneHostView;
            auto* stage = new StageVisualizerView(in, host);
            // At height zero the stage takes no room and the host fills the window, yet the stage
            // is still in the window and builds the frames.
            stage->setFixedHeight(0);
            layout->addWidget(host);
            layout->addWidget(stage);
            window.show();
            // The first 3 seconds let the scene settle and are left out of the rate. The next 3
            // are counted: 45 frames built in them print as 15.0.
            wait(3.0);
            const int before = stage->framesBuilt();
            wait(3.0);
            const double ticks = (stage->framesBuilt() - before) / 3.0;
            const auto& snapshot = stage->model().snapshot();
            // There may be no snapshot yet, or one without an active scene; both are tested before
            // the id is read, and either prints a dash.
            const QString active = snapshot && snapshot->activeScene ? rawValue(snapshot->activeScene->id) : QStringLiteral("-");
            // Read before grab(), which makes the widgets paint once more. It covers the settling
            // time too, so it is a total and not a rate.
            const int playingPaints = host->paints();
            const QString file = QDir(out).filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(scene.name),
                                                                                    dark ? QStringLiteral("dark") : QStringLiteral("light")));
            // The window as it paints (an X grab of a reparented window under
            // Xvfb comes back empty; `import -window root` shows the screen).
            window.grab().save(file);
            // The order matters: the position is saved while the song still counts as playing,
            // then the flag flips, and only then is the stage told. Told earlier, it would still
            // read the old state through its callbacks.
            pausedAt = tap.position();
            playing = false;
            stage->playbackChanged();
            // Paints set off by the pause itself get half a second to pass, so the count over the
            // next 3 seconds shows only what a resting stage still draws.
            wait(0.5);
            const int paints = host->paints();
            wait(3.0);
            std::printf("SHOT %s %s active=%s view=%s ticks_per_s=%.1f rate=%d paints_playing=%d paints_paused=%d file=%s\n",
                        scene.name, dark ? "dark" : "light", qPrintable(active), qPrintable(host->viewType()), ticks,
                        stage->frameRate(), playingPaints, host->paints() - paints, qPrintable(file));
            std::fflush(stdout);
        }
    }
    return 0;
}
