// On-device transcription: PocketSphinx's own continuous listener against
// our transcriber on a minute of espeak-ng speech and on ten minutes of it.
//   bench_transcribe                 all results
//   BENCH_TRANSCRIBE_ONLY=wer bench_transcribe   the minute's results only
//   bench_transcribe --peak <file> <standard|elevated>   (child: peak memory)
#include "BenchSupport.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/speech/SpeechAudio.h"
#include "platform/speech/SpeechAuthorization.h"
#include "transcription/AlphanumericScalars.h"
#include "transcription/AudioChunkFiles.h"
#include "transcription/OnDeviceTranscriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sched.h>

using namespace corvanel;

namespace {

// Both what espeak-ng speaks and the reference that the results are scored against, so an edit
// changes the audio and the score together. Keep it ASCII: it is read as Latin-1.
const char* kText =
    "Every morning the baker opens the small shop at the corner of the market street. "
    "She bakes fresh bread, sweet rolls and a dark rye loaf that people queue for. "
    "The children stop by on their way to school and buy a warm pastry with the coins in their pockets. "
    "At noon the street grows quiet and the baker sits in the sun with a cup of coffee. "
    "In the afternoon the old men play cards at the table by the window and talk about the weather. "
    "When the evening comes she counts the money, cleans the ovens and writes the orders for the next day. "
    "Then she walks home along the river, where the boats are tied up for the night. "
    "Her dog waits at the gate, and the lights of the town come on one by one. "
    "On Sundays the shop is closed, and she visits her sister in the village on the hill. "
    "They cook a long lunch together and remember the summers they spent by the sea. "
    "In winter the snow covers the roofs, and the first customers come in stamping their boots at the door. "
    "The baker lights the lamps early and keeps a pot of soup on the stove for anyone who is cold. "
    "Her nephew helps on busy days, carrying flour sacks from the cellar and sweeping the floor. "
    "He wants to open a shop of his own one day, with a blue door and a bell that rings.";

// Brings reference and hypothesis to one form, so case does not count as an error. An opening
// parenthesis cuts off the rest of a word, because PocketSphinx writes alternative pronunciations
// with a number, such as "read(2)" for "read".
QStringList words(const QString& text) {
    QStringList out;
    for (const QString& w : text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        QString kept = keepAlphanumericScalars(w);
        const qsizetype paren = kept.indexOf(QLatin1Char('('));
        if (paren >= 0)
            kept.truncate(paren);
        // A word with nothing left is dropped; as an empty entry it would count as a word in the
        // score.
        if (!kept.isEmpty())
            out << kept;
    }
    return out;
}

// Edit distance over words, divided by the length of the reference. "the baker sits" against "the
// baker sat in" needs one substitution and one insertion, so 2 / 3 = 0.67. Many extra words can
// push the result above 1. Two rows are enough, since each row depends on the one before it.
double wordErrorRate(const QStringList& reference, const QStringList& hypothesis) {
    std::vector<int> prev(std::size_t(hypothesis.size() + 1)), cur(prev.size());
    // The first row: from an empty reference, j words take j insertions.
    for (std::size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        // The first column: i reference words against an empty hypothesis take i deletions.
        cur[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j)
            cur[std::size_t(j)] = std::min({prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1,
                                            prev[std::size_t(j - 1)] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
        // The finished row becomes `prev`, so after the loop the full distance is the last element
        // of `prev` and not of `cur`.
        std::swap(prev, cur);
    }
    return reference.isEmpty() ? 0 : double(prev.back()) / double(reference.size());
}

// Process id 0 means the calling thread. Threads and child processes started later inherit the
// setting, while threads that already run keep theirs, so call this before the work to be confined
// starts.
void pinToOneCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// Undoes the pinning. The set may name more CPUs than the machine has, because the kernel keeps
// just those that exist and are permitted.
void allCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < CPU_SETSIZE && i < 1024; ++i)
        CPU_SET(i, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// After a failed transcription the text stays empty, while the time and the stall are still filled
// in.
struct Run {
    QString text;
    double seconds = 0;
    double maxStallMs = 0;
};

// Transcribes on the event loop, measuring the longest gap between ticks of a
// 5 ms timer on the main thread.
Run transcribe(OnDeviceTranscriber& transcriber, const QString& path) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    double lastTick = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        // The time between two ticks beyond the 5 ms that the timer waits anyway: ticks at 10 and
        // 40 ms give a stall of 25 ms. The first tick is measured from the start of the clock.
        run.maxStallMs = std::max(run.maxStallMs, now - lastTick - 5.0);
        lastTick = now;
    });
    tick.start(5);
    bool done = false;
    QEventLoop loop;
    // The coroutine works on this function's locals by reference, which is allowed because the
    // function does not return before `done` is set.
    auto body = [&]() -> QCoro::Task<> {
        try {
            QCoro::Task<QList<TimedSegment>> working =
                transcriber.transcribe(path, QStringLiteral("en"), 0, std::nullopt);
            const QList<TimedSegment> segments = co_await working;
            QStringList texts;
            for (const auto& s : segments)
                texts << s.text;
            run.text = texts.join(QLatin1Char(' '));
        } catch (const std::exception& e) {
            // A failure is printed and does not end the bench. The empty text then scores an error
            // rate of 1, since every reference word counts as deleted.
            std::fprintf(stderr, "transcription failed: %s\n", e.what());
        }
        // Placed after the try block, so success and a caught failure both release the waiting
        // loop.
        done = true;
        loop.quit();
    };
    auto task = body();
    // The coroutine may finish before it gets here. Its quit() then had no running loop to end,
    // and exec() would wait for ever.
    if (!done)
        loop.exec();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    return run;
}

// Runs one transcription in a process of its own. The peak memory of a process never goes down, so
// in the parent the earlier runs would hide the figure. The authorization is set again because a
// new process does not share the parent's state.
int peakChild(const QString& path, const QString& effort) {
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    OnDeviceTranscriber transcriber(effort == QStringLiteral("elevated") ? TranscriptionEffort::elevated
                                                                         : TranscriptionEffort::standard);
    transcribe(transcriber, path);
    // childPeakMb looks for this word and reads the rest of the output as the number, so nothing
    // may be printed after it.
    std::printf("PEAK %ld\n", bench::peakRssKiB());
    return 0;
}

// Starts this same program with --peak and turns KiB into MiB: "PEAK 204800" gives 200. Output
// without the word, as after a child that failed early, gives -1.
double childPeakMb(const QString& path, const QString& effort) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), path, effort});
    child.waitForFinished(-1);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("PEAK "));
    return at < 0 ? -1 : out.mid(at + 5).trimmed().toDouble() / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Comes before the clip is made and read, so the child's peak holds just its own
    // transcription.
    if (args.size() >= 4 && args[1] == QStringLiteral("--peak"))
        return peakChild(args[2], args[3]);

    QTemporaryDir temp;
    const QString clip = temp.filePath(QStringLiteral("clip.wav"));
    QProcess espeak;
    // The "--" ends the options, so espeak-ng takes the text as text whatever it begins with.
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), clip, QStringLiteral("--"), QString::fromLatin1(kText)});
    espeak.waitForFinished(-1);
    // PocketSphinx's own listener reads 16 kHz 16-bit files.
    const std::vector<float> samples = SpeechAudio::read(clip, 0, 0, {});
    // The samples are counted at 16,000 per second. Each real-time factor below is divided by this
    // length.
    const double clipSeconds = double(samples.size()) / 16000;
    const QString clip16 = temp.filePath(QStringLiteral("clip16.raw"));
    {
        QFile raw(clip16);
        raw.open(QIODevice::WriteOnly);
        const auto pcm = SpeechAudio::toInt16(samples.data(), samples.size());
        // The file has no header, just two bytes for each sample. The block around it closes the
        // file, so the data is on hand before the baseline opens it.
        raw.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
    }
    const QString tenMinutes = temp.filePath(QStringLiteral("ten.wav"));
    {
        QFile out(tenMinutes);
        out.open(QIODevice::WriteOnly);
        // Rounds up to whole copies: a clip of 70 s needs 600 / 70 = 8.6, so 9 copies or 630 s.
        // The header comes first and must state the sample count of all copies together.
        const int copies = int(std::ceil(600.0 / clipSeconds));
        out.write(AudioChunkFiles::floatWavHeader(qint64(samples.size()) * copies));
        for (int i = 0; i < copies; ++i)
            out.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    }
    // The true length of the long file, 630 s in that example. Dividing by 600 would make the
    // real-time factor too high.
    const double tenSeconds = std::ceil(600.0 / clipSeconds) * clipSeconds;
    const QStringList reference = words(QString::fromLatin1(kText));
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);

    // The baseline, pinned to one CPU, with its defaults.
    QProcess baseline;
    // CPU 0 is also the one that pinToOneCpu picks, so the comparison sets one core against the
    // same core.
    baseline.start(QStringLiteral("taskset"),
                   {QStringLiteral("-c"), QStringLiteral("0"), QStringLiteral("pocketsphinx_continuous"),
                    QStringLiteral("-infile"), clip16, QStringLiteral("-logfn"), QStringLiteral("/dev/null")});
    const double b0 = bench::wallSeconds();
    baseline.waitForFinished(-1);
    const double baselineSeconds = bench::wallSeconds() - b0;
    // Processing time over audio time: 35 s for a clip of 70 s is 0.5, and lower is faster.
    const double baselineRtf = baselineSeconds / clipSeconds;
    const double baselineWer = wordErrorRate(reference, words(QString::fromUtf8(baseline.readAllStandardOutput())));
    bench::report("transcribe.baseline.rtf", baselineRtf);
    bench::report("transcribe.baseline.wer", baselineWer);

    pinToOneCpu();
    // Decoders load once per process; load it before timing.
    {
        PocketSphinxEngine::shared()->recognize({clip, QStringLiteral("en-US"), 0, 1.0, {}, 1, {}});
    }
    OnDeviceTranscriber standard(TranscriptionEffort::standard);
    const Run one = transcribe(standard, clip);
    const double rtf1 = one.seconds / clipSeconds;
    bench::report("transcribe.rtf_1core", rtf1);
    bench::report("transcribe.rtf_1core.vs_baseline", rtf1 / baselineRtf);
    bench::report("transcribe.wer_60s", wordErrorRate(reference, words(one.text)));
    // The same file given straight to the engine, still on one CPU. Dividing the transcriber's
    // time by this one shows what the work around the engine costs: 1.2 means a fifth more.
    const double e0 = bench::wallSeconds();
    PocketSphinxEngine::shared()->recognize({clip, QStringLiteral("en-US"), 0, 0, {}, 1, {}});
    const double engineSeconds = bench::wallSeconds() - e0;
    bench::report("transcribe.chunking.ratio", one.seconds / engineSeconds);
    // The accuracy part alone, for tuning: BENCH_TRANSCRIBE_ONLY=wer.
    if (qgetenv("BENCH_TRANSCRIBE_ONLY") == "wer")
        return 0;

    // Must come before the elevated runs and the child processes, which would otherwise inherit
    // the single CPU.
    allCpus();
    OnDeviceTranscriber elevated(TranscriptionEffort::elevated);
    const Run all = transcribe(elevated, clip);
    bench::report("transcribe.rtf_allcores", all.seconds / clipSeconds);
    const Run ten = transcribe(elevated, tenMinutes);
    const double rtfTen = ten.seconds / tenSeconds;
    bench::report("transcribe.workers", elevated.workerCount());
    bench::report("transcribe.rtf_allcores_10min", rtfTen);
    // How many times faster than one core: 0.4 against 0.1 gives 4. The two factors come from
    // files of different length, which works because each is divided by its own duration.
    bench::report("transcribe.allcores_speedup", rtf1 / rtfTen);
    // The worse of the two elevated runs; the pinned run is left out, as there the main thread
    // shared its CPU with the decoding.
    bench::report("transcribe.max_stall_ms", std::max(all.maxStallMs, ten.maxStallMs));

    bench::report("transcribe.peak_mb", childPeakMb(clip, QStringLiteral("standard")));
    bench::report("transcribe.peak_mb_allcores", childPeakMb(tenMinutes, QStringLiteral("elevated")));
    return 0;
}
