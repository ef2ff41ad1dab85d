// The DJ agent: the microphone on PocketSphinx (a spoken WAV in the
// microphone's place, at its own pace), the espeak-ng voice, and reading
// episode records.

#include "BenchSupport.h"
#include "dj/DJEpisodeRecord.h"
#include "dj/LiveMicEngine.h"
#include "dj/DJVoice.h"
#include "platform/speech/EspeakSpeechSynthesizer.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/text/JsonDecoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <cstdio>
#include <glib.h>
#include <gst/gst.h>
#include <mutex>
#include <nlohmann/json.hpp>

using namespace corvanel;

namespace {

// Times a speaking agent in three independent parts and reports the results through bench::report:
// decoding a large episode record, the voice's delay to its first audio, and the microphone path
// from spoken WAV to recognised text. The microphone part synthesises its own input with
// espeak-ng, pads it with silence and plays it through LiveMicEngine sessions. Waits on the engine
// and the voice go through runUntil, which turns the Qt event loop in 2 ms steps, so queued
// callbacks can run, and gives false once the deadline has passed. The voice and microphone parts
// print a line and return when what they need is not installed.
bool runUntil(const std::function<bool()>& done, double seconds) {
    QDeadlineTimer deadline(qint64(seconds * 1000));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// 22050 Hz mono PCM of `text` spoken by espeak-ng (header dropped).
QByteArray speech(const QString& dir, const QString& text) {
    const QString path = dir + QStringLiteral("/s.wav");
    QProcess espeak;
    // The "--" ends option parsing, so a text that begins with a dash is still spoken and not read
    // as an option.
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), path, QStringLiteral("--"), text});
    // This is false both when espeak-ng cannot be started and when it runs past a minute; callers
    // see an empty array for either.
    if (!espeak.waitForFinished(60000))
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    // The samples begin 8 bytes after the chunk's name: 4 bytes for "data" itself and 4 for the
    // chunk length. Searching for the name copes with a header longer than the usual 44 bytes.
    const qsizetype data = all.indexOf("data");
    return data < 0 ? QByteArray() : all.mid(data + 8);
}

// The cast to whole samples comes before the doubling to bytes, which keeps the count even: 1.5 s
// is 33075 samples, so 66150 bytes. An odd count would shift the 16-bit samples appended after it
// by half a sample.
QByteArray silence(double seconds) { return QByteArray(qsizetype(seconds * 22050) * 2, '\0'); }

bool writeWav(const QString& path, const QByteArray& pcm) {
    // The explicit length is needed because the literal holds zero bytes, at which a plain C
    // string would end. The fields left as zero are filled in below.
    QByteArray h("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\0\0\0\0\0\0\0\0\x02\0\x10\0data\0\0\0\0", 44);
    // Writes v low byte first, as WAV expects whatever the host's byte order: 22050 is 0x5622,
    // stored as 22 56 00 00.
    auto put = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = char((v >> (8 * i)) & 0xff);
    };
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the samples.
    put(4, quint32(36 + pcm.size()));
    put(24, 22050);
    // Bytes per second: one channel of 2-byte samples.
    put(28, 22050 * 2);
    put(40, quint32(pcm.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h + pcm) == h.size() + pcm.size();
}

double rssMb() { return double(bench::procStatusKiB("VmRSS")) / 1024.0; }

// Runs three measurements in order on the same sentence: latency over five sessions, memory growth
// over repeated start and stop, and peak memory during a minute of listening. The first session
// loads the model, so the later figures do not include that cost.
void micBenchmarks(const QString& dir) {
    if (PocketSphinxEngine::shared()->locales().isEmpty()) {
        std::printf("# no PocketSphinx model: microphone skipped\n");
        return;
    }
    const QByteArray sentence = speech(dir, QStringLiteral("play some relaxing music for my evening please"));
    if (sentence.isEmpty()) {
        std::printf("# espeak-ng missing: microphone skipped\n");
        return;
    }
    const double onset = 0.5;
    // Two bytes per sample at 22050 samples a second: 132300 bytes are 3 s.
    const double speechSeconds = double(sentence.size()) / 2 / 22050;
    const QString wav = dir + QStringLiteral("/mic.wav");
    // The leading silence gives speech a known start, which the latency sum subtracts. The
    // trailing 2 s keep the file running past the moment the session is stopped.
    writeWav(wav, silence(onset) + sentence + silence(2.0));

    LiveMicEngine engine(nullptr, LiveMicEngine::wavFileSource(wav));
    // One session: seconds from start to the first partial, and from stop to the final text.
    auto session = [&](double* firstPartial, double* stopToFinal) {
        std::atomic<double> partialAt{0};
        double finalAt = 0;
        bool gotFinal = false;
        const double started = bench::wallSeconds();
        engine.start(
            [&](const QString&) {
                // Later partials find a nonzero time and leave it alone, so the first one counts.
                if (partialAt == 0)
                    partialAt = bench::wallSeconds();
            },
            [&](const QString&) {
                finalAt = bench::wallSeconds();
                gotFinal = true;
            });
        // Stops 0.3 s after the sentence ends, inside the trailing silence, so the final text
        // covers the whole sentence.
        runUntil([&] { return bench::wallSeconds() - started > onset + speechSeconds + 0.3; }, 30);
        const double stopped = bench::wallSeconds();
        engine.stop();
        runUntil([&] { return gotFinal; }, 30);
        // Counted from the start of speech, not of the session: a partial 1.3 s after start gives
        // (1.3 - 0.5) * 1000 = 800 ms. A session without a partial yields -1.
        if (firstPartial)
            *firstPartial = partialAt > 0 ? (partialAt - started - onset) * 1000 : -1;
        if (stopToFinal)
            *stopToFinal = gotFinal ? (finalAt - stopped) * 1000 : -1;
        // Lets the pipeline close, for up to 10 s, so that the next session does not overlap with
        // this one.
        runUntil([&] { return engine.openPipelines() == 0; }, 10);
    };
    session(nullptr, nullptr);  // loads the model
    std::vector<double> partials, finals;
    for (int i = 0; i < 5; ++i) {
        double p = 0, f = 0;
        session(&p, &f);
        partials.push_back(p);
        finals.push_back(f);
    }
    bench::report("dj.mic.first_partial_ms", bench::median(partials));
    bench::report("dj.mic.stop_to_turn_ms", bench::median(finals));

    // Leaks: RSS from the 2nd to the 11th start/stop cycle.
    double after2 = 0;
    // The baseline is taken after the second cycle, when one-time allocations have had two rounds
    // to settle. The reported figure is therefore the growth over nine cycles, not a figure per
    // cycle.
    for (int cycle = 1; cycle <= 11; ++cycle) {
        bool gotFinal = false;
        engine.start([](const QString&) {}, [&](const QString&) { gotFinal = true; });
        // The condition is never true, so this is a fixed 0.6 s pause that keeps the event loop
        // turning: the 0.5 s of silence and 0.1 s of speech.
        runUntil([] { return false; }, 0.6);
        engine.stop();
        runUntil([&] { return gotFinal; }, 30);
        runUntil([&] { return engine.openPipelines() == 0; }, 10);
        if (cycle == 2)
            after2 = rssMb();
    }
    bench::report("dj.mic.leak_mb", rssMb() - after2);

    // A minute of listening with the model loaded.
    QByteArray minute;
    // Whole sentences are added until the length reaches 60 s, so the file can run over: with a 3
    // s sentence each round adds 4.5 s and the loop ends at 63 s.
    while (double(minute.size()) / 2 / 22050 < 60)
        minute += sentence + silence(1.5);
    const QString longWav = dir + QStringLiteral("/minute.wav");
    writeWav(longWav, minute);
    LiveMicEngine listener(nullptr, LiveMicEngine::wavFileSource(longWav));
    // Read after the WAV data has been built and the model loaded, so neither counts towards the
    // difference reported below.
    const double before = rssMb();
    double peak = before;
    bool done = false;
    listener.start([&](const QString&) { peak = std::max(peak, rssMb()); }, [&](const QString&) { done = true; });
    const double started = bench::wallSeconds();
    // Samples memory on each poll as well as on each partial, to catch peaks that fall between
    // partials.
    runUntil([&] {
        peak = std::max(peak, rssMb());
        return bench::wallSeconds() - started > 60;
    }, 70);
    listener.stop();
    runUntil([&] { return done; }, 30);
    bench::report("dj.mic.rss_mb", peak - before);
}

void voiceBenchmark() {
    if (!EspeakSpeechSynthesizer::isAvailable()) {
        std::printf("# espeak-ng data missing: voice skipped\n");
        return;
    }
    // With sync=true the sink keeps to the pipeline clock as a real output would, but plays
    // nothing.
    auto synth = std::make_unique<EspeakSpeechSynthesizer>(QStringLiteral("fakesink sync=true"));
    std::mutex mutex;
    double firstBuffer = 0;
    // The observer must be set before the synthesizer is moved into the voice. It keeps the first
    // time after each reset to 0, and the mutex lets it run on another thread than the polling
    // loop.
    synth->setSinkObserver([&](double at) {
        std::lock_guard lock(mutex);
        if (firstBuffer == 0)
            firstBuffer = at;
    });
    // Declared after the mutex and firstBuffer, and so destroyed before them, because the observer
    // it owns refers to both.
    DJVoice voice(std::move(synth));
    std::vector<double> samples;
    for (int i = 0; i < 6; ++i) {
        {
            std::lock_guard lock(mutex);
            firstBuffer = 0;
        }
        // GLib's monotonic clock counts microseconds; dividing gives seconds, the unit in which
        // the observer's time is compared.
        const double asked = double(g_get_monotonic_time()) / 1e6;
        voice.speak(QUuid::createUuid(), QStringLiteral("Up next, a quiet song for the evening."), QStringLiteral("en"));
        runUntil([&] {
            std::lock_guard lock(mutex);
            return firstBuffer != 0;
        }, 10);
        double first = 0;
        {
            std::lock_guard lock(mutex);
            first = firstBuffer;
        }
        if (i > 0)  // the first one loads the voice
            samples.push_back((first - asked) * 1000);
        voice.stop();
        // The line must have ended before the next round resets firstBuffer, or leftover audio
        // could be taken for the new line's.
        runUntil([&] { return !voice.speakingLineID(); }, 10);
    }
    bench::report("dj.voice.first_audio_ms", bench::median(samples));
}

void episodeBenchmark() {
    DJEpisodeRecord record;
    record.episodeNumber = 12;
    record.date = QDateTime(QDate(2026, 12, 1), QTime(20, 0), QTimeZone::utc());
    record.intent = DJIntent::lateNight;
    record.prompt = QStringLiteral("quiet songs for reading");
    record.duration = 7200;
    // Builds 500 tracks and 100 narrations, with gaps on purpose: every third track has no artist,
    // so the decoder meets absent optional values too.
    for (int i = 0; i < 500; ++i) {
        record.tracks.append(DJEpisodeTrackEntry{QUuid::createUuid(), QStringLiteral("Track %1").arg(i),
                                                 i % 3 ? std::optional<QString>(QStringLiteral("Artist %1").arg(i % 40))
                                                       : std::nullopt,
                                                 QStringLiteral("fits the late-night mood, similar tempo to the last one"),
                                                 record.date.addSecs(i * 200), i % 4 != 0});
        if (i % 5 == 0)
            record.narrations.append(DJEpisodeNarrationEntry{QStringLiteral("Here is number %1.").arg(i),
                                                             record.date.addSecs(i * 200), QStringLiteral("intro")});
    }
    record.userTurns.append(DJEpisodeUserTurnEntry{QStringLiteral("a bit quieter"), record.date.addSecs(300)});
    record.tasteUpdates = {QStringLiteral("likes piano"), QStringLiteral("avoid brass")};
    const QByteArray bytes = record.encoded();
    const int rounds = 200;
    // Adding up the sizes and testing the sum at the end uses the results, so the decoding cannot
    // be optimised away.
    std::size_t sink = 0;
    double t0 = bench::wallSeconds();
    for (int i = 0; i < rounds; ++i)
        sink += std::size_t(DJEpisodeRecord::decoded(bytes).tracks.size());
    const double ours = (bench::wallSeconds() - t0) / rounds;
    t0 = bench::wallSeconds();
    for (int i = 0; i < rounds; ++i)
        sink += nlohmann::json::parse(bytes.constBegin(), bytes.constEnd()).size();
    const double plain = (bench::wallSeconds() - t0) / rounds;
    bench::report("dj.episode.decode_us", ours * 1e6);
    // A ratio of 2 means that building the record takes twice as long as a bare JSON parse of the
    // same bytes, which makes the figure less dependent on the machine.
    bench::report("dj.episode.decode_ratio", ours / plain);
    if (sink == 0)
        std::printf("#\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // GStreamer has to be initialised before the voice or the microphone builds a pipeline.
    gst_init(nullptr, nullptr);
    QTemporaryDir dir;
    episodeBenchmark();
    voiceBenchmark();
    micBenchmarks(dir.path());
    return 0;
}
