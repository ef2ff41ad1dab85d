// Transcription jobs: the user's Transcribe against the transcriber alone,
// the main thread during a progressive first pass, planning around playback,
// classifying a library, and the audio probe.
#include "BenchSupport.h"
#include "learning/LearningTranscriptStore.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/speech/SpeechAudio.h"
#include "platform/speech/SpeechAuthorization.h"
#include "transcription/AudioChunkFiles.h"
#include "transcription/MusicSubtitleTranscriptionCoordinator.h"
#include "transcription/OnDeviceTranscriptionRun.h"
#include "transcription/SpokenAudioProbe.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace corvanel;

namespace {

// Spoken by espeak-ng to make the audio. The recognized words are not scored in this bench, so the
// text matters for its length and for being speech.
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

// Answers the coordinator's question about permission at once, without suspending, so no prompt or
// wait enters the job times.
QCoro::Task<SpeechAuthorization::Status> authorized(const Track*) { co_return SpeechAuthorization::Status::authorized; }

// Makes a track that is not inserted into a context. Its new id is the key under which the rows
// and the coverage are stored, so two calls for the same file do not share results.
std::shared_ptr<Track> trackFor(const QString& path) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setTitle(QStringLiteral("The baker"));
    t->setFileURLString(path);
    return t;
}

// One complete set of store, coverage, queue and coordinator. Members are built in the order of
// declaration: the directory first, since two of them take paths inside it, then the queue and the
// coverage that the coordinator receives. Destruction runs the other way, so the coordinator goes
// first and the directory last. Keep this order.
struct Bench {
    QTemporaryDir temp;
    StoreStack stack{temp.filePath(QStringLiteral("CorvanelModel.sqlite"))};
    TranscriptionCoverageStore coverage{temp.filePath(QStringLiteral("TranscriptionCoverage"))};
    MusicSubtitleTranscriptionJobQueue queue;
    MusicSubtitleTranscriptionCoordinator coordinator{queue, &MusicSubtitleTranscriptionCoordinator::onDevicePipeline,
                                                      &authorized, coverage, LearningTranscriptStore::factory()};
    ModelContext& context() { return stack.persistentContainer().viewContext(); }
};

// Runs the event loop until `done`, measuring the longest gap between the
// ticks of a 5 ms timer on the main thread.
double runMeasuringStalls(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    double lastTick = 0, maxStall = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        maxStall = std::max(maxStall, now - lastTick - 5.0);
        lastTick = now;
    });
    tick.start(5);
    while (!done()) {
        // Each pass lets the event loop work for about 5 ms and then asks again, so the end is
        // noticed up to one pass late.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return maxStall;
}

// The user's Transcribe: enqueue to the notification with rows and coverage stored.
double transcribeJob(Bench& b, const QString& clip) {
    auto track = trackFor(clip);
    bool notified = false;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(
        MusicSubtitleTranscriptionJobQueue::kDidUpdateNotification, &observer, [&](const Notification& n) {
            // The queue's notification name is shared, so both the sender and the track id must
            // match. Another sender's update would otherwise stop the clock before this job's
            // results are stored.
            if (n.sender == &b.coordinator && n.userInfo.value(QStringLiteral("trackID")).toUuid() == track->id())
                notified = true;
        });
    // The clock starts before the request, so planning, queueing and storing count along with the
    // transcription.
    const double t0 = bench::wallSeconds();
    b.coordinator.requestTranscription(track, &b.context(), 0, 0, true, MusicSubtitleTranscriptionJobPriority::userInitiated);
    runMeasuringStalls([&] { return notified; });
    const double seconds = bench::wallSeconds() - t0;
    // A job that failed early would look very fast. The warning marks such a figure, which is
    // still returned.
    if (b.context().count<LearningSegment>() == 0 || !b.coverage.loadCoverage(track->id(), QStringLiteral("en")))
        std::fprintf(stderr, "the job stored nothing\n");
    // The time has been taken already. This wait lets the queue finish its own closing work before
    // the caller destroys the Bench that owns it.
    runMeasuringStalls([&] { return !b.queue.isDraining(); });
    return seconds;
}

// The baseline for the job: the same clip, language and elevated effort, but no queue, store,
// coverage or notification. It waits through the same polling loop as transcribeJob, so that cost
// is on both sides of the ratio.
double transcriberAlone(const QString& clip) {
    bool done = false;
    const double t0 = bench::wallSeconds();
    QCoro::Task<QList<TimedSegment>> running = OnDeviceTranscriptionRun::transcribe(
        TranscriptionEffort::elevated, clip, QStringLiteral("en"), 0, std::nullopt, {});
    // Task and flag are passed as parameters and not captured. The lambda object is gone at the
    // end of this statement, and captures would go with it, while parameters live in the
    // coroutine's frame. Both pointers lead to locals that last until the wait below has ended.
    QCoro::Task<> waiting = [](QCoro::Task<QList<TimedSegment>>* task, bool* flag) -> QCoro::Task<> {
        co_await *task;
        *flag = true;
    }(&running, &done);
    runMeasuringStalls([&] { return done; });
    return bench::wallSeconds() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Permission, companion mode and study language are set before the first coordinator exists.
    // The language code is the one used for the coverage lookups and for the transcriber alone.
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    SettingsManager::shared().setCompanionModeEnabled(true);
    SettingsManager::shared().setStudyLanguageCode(QStringLiteral("en"));
    QTemporaryDir temp;
    const QString clip = temp.filePath(QStringLiteral("clip.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), clip, QStringLiteral("--"), QString::fromLatin1(kText)});
    espeak.waitForFinished(-1);
    const std::vector<float> samples = SpeechAudio::read(clip, 0, 0, {});
    // The samples are counted at 16,000 per second, and the number of copies below follows from
    // this.
    const double clipSeconds = double(samples.size()) / 16000;
    const QString tenMinutes = temp.filePath(QStringLiteral("ten.wav"));
    {
        QFile out(tenMinutes);
        out.open(QIODevice::WriteOnly);
        // Rounds up, so the file lasts at least 600 s: a clip of 70 s is written 9 times and gives
        // 630 s.
        const int copies = int(std::ceil(600.0 / clipSeconds));
        out.write(AudioChunkFiles::floatWavHeader(qint64(samples.size()) * copies));
        for (int i = 0; i < copies; ++i)
            out.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    }

    // Classification of 10,000 varied tracks, verdicts cached.
    {
        SpokenAudioProbe probe(nullptr);
        // Installed for the whole process, with a reference to the local probe, so it must be
        // taken out again before this block ends. It has three answers: true for music, false for
        // another verdict, and nothing when no verdict is known.
        TrackContentClassification::setAudioVerdict([&probe](const Track& t) -> std::optional<bool> {
            const auto url = t.fileURL();
            // A track without a local file has no audio to judge here, so the classification has
            // to manage with the other fields.
            if (!url || !url->isLocalFile())
                return std::nullopt;
            const auto v = probe.cachedVerdict(url->toLocalFile());
            return v ? std::optional<bool>(*v == SpokenAudioProbe::Verdict::music) : std::nullopt;
        });
        const QStringList genres = {QString(), QStringLiteral("Post-Punk"), QStringLiteral("Pop Culture Podcast"),
                                    QStringLiteral("Classical"), QStringLiteral("Jazz"), QStringLiteral("Audiobook"),
                                    QStringLiteral("流行"), QStringLiteral("Country News"), QStringLiteral("Lo-Fi")};
        const QStringList ext = {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("mp4"),
                                 QStringLiteral("flac")};
        std::vector<std::shared_ptr<Track>> tracks;
        // The cycles of 9 genres, 7 titles, 13 addresses, 4 extensions and 11 podcast flags share
        // no common factor, so the fields combine in changing ways. Track 0 is a lesson, remote
        // and a podcast at once; track 1 is none of these.
        for (int i = 0; i < 10000; ++i) {
            auto t = std::make_shared<Track>();
            t->setId(QUuid::createUuid());
            t->setGenre(genres[i % genres.size()]);
            t->setTitle(i % 7 == 0 ? QStringLiteral("Lesson %1").arg(i) : QStringLiteral("Song number %1").arg(i));
            t->setArtist(QStringLiteral("Artist %1").arg(i % 50));
            // Every thirteenth track is remote, 770 of the 10,000, which sends it through the
            // early return of the verdict function above.
            t->setFileURLString(i % 13 == 0 ? QStringLiteral("https://example.com/%1.mp3").arg(i)
                                            : temp.filePath(QStringLiteral("lib/%1.%2").arg(i).arg(ext[i % ext.size()])));
            t->setIsPodcastEpisode(i % 11 == 0);
            tracks.push_back(t);
        }
        std::vector<double> runs;
        // Summing the results, and using the sum after the loop, keeps the compiler from dropping
        // calls whose values nobody needs.
        int counted = 0;
        for (int round = 0; round < 5; ++round) {
            const double t0 = bench::wallSeconds();
            // Two questions for each track, so one run is 20,000 calls and the reported time
            // covers both.
            for (const auto& t : tracks)
                counted += int(TrackContentClassification::subtitleContentCategory(*t)) +
                           int(TrackContentClassification::qualifiesForAutomaticTranscription(*t));
            runs.push_back((bench::wallSeconds() - t0) * 1000);
        }
        if (counted < 0)
            std::printf("%d\n", counted);
        bench::report("transcription.classify_10k.ms", bench::median(runs));
        // Removes the function before `probe` goes out of scope; a later classification would
        // otherwise call into a destroyed object.
        TrackContentClassification::setAudioVerdict({});
    }

    // One probe of a 10-minute MP3, decoding included.
    {
        const QString mp3 = temp.filePath(QStringLiteral("ten.mp3"));
        // Encodes the long WAV once, before the timings, so the encoding is not part of the
        // probe's time.
        bench::runPipelineToEos(QStringLiteral("filesrc location=\"%1\" ! wavparse ! audioconvert ! lamemp3enc ! "
                                               "filesink location=\"%2\"")
                                    .arg(tenMinutes, mp3)
                                    .toUtf8());
        SpokenAudioProbe warm(nullptr);  // loads the runtime's libraries once
        SpokenAudioProbe& probe = SpokenAudioProbe::shared();
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            const double t0 = bench::wallSeconds();
            const auto verdict = probe.probe(mp3);
            runs.push_back((bench::wallSeconds() - t0) * 1000);
            // Checked on the first run, as the file is the same each time. A wrong verdict gives a
            // warning and the times are still reported.
            if (i == 0 && verdict != SpokenAudioProbe::Verdict::spoken)
                std::fprintf(stderr, "the probe did not hear talk\n");
        }
        bench::report("transcription.probe.ms", bench::median(runs));
    }

    // Planning that enqueues nothing: 2,000 stored segments and a coverage file.
    {
        Bench b;
        const QString file = temp.filePath(QStringLiteral("planned.mp3"));
        // Creates an empty file. The temporary object closes it at the end of the statement; the
        // path is what the track needs.
        QFile(file).open(QIODevice::WriteOnly);
        auto track = trackFor(file);
        auto store = LearningTranscriptStore::factory()(&b.context());
        QList<TimedSegment> rows;
        // Row i starts at 0.9i and lasts 0.8 s, so the last one ends at 1,799.9 s, just inside the
        // 1,800 s that are marked as covered.
        for (int i = 0; i < 2000; ++i)
            rows << TimedSegment{i * 0.9, i * 0.9 + 0.8, QStringLiteral("segment %1 of the talk").arg(i), {}, {}};
        store->replaceSegments(track->id(), rows);
        // Covers the whole duration that is passed to the planning call below. With a shorter
        // range the planner could find work to enqueue, and the timing would then include it.
        b.coverage.replaceCoverage(track->id(), QStringLiteral("en"), 0, 1800);
        std::vector<double> runs;
        // The position moves on by a second with each call, from 500 to 799 s, as in real
        // playback, and stays far from both ends of the covered range.
        for (int i = 0; i < 300; ++i) {
            const double t0 = bench::wallSeconds();
            const bool enqueued =
                b.coordinator.scheduleTranscriptionAroundPlayback(track, 500 + i, 1800, &b.context(), std::nullopt, {});
            runs.push_back((bench::wallSeconds() - t0) * 1e6);
            // An enqueued job means that the figure no longer stands for planning alone, and the
            // job would also compete with the calls after it.
            if (enqueued)
                std::fprintf(stderr, "planning enqueued a job\n");
        }
        bench::report("transcription.schedule.us", bench::median(runs));
    }

    // The user's Transcribe against the transcriber alone, same effort, alternating.
    {
        std::vector<double> job, alone;
        // The two sides take turns, so a change in the machine's speed affects both. Each round
        // gets a new Bench, so the job starts with an empty store and cannot find coverage from
        // the round before. Building it lies outside the timed part.
        for (int i = 0; i < 2; ++i) {
            alone.push_back(transcriberAlone(clip));
            Bench b;
            job.push_back(transcribeJob(b, clip));
        }
        // The cost of the job around the transcriber: 1.05 means that queueing, storing and
        // notifying add 5 %.
        bench::report("transcription.job.ratio", bench::median(job) / bench::median(alone));
    }

    // A progressive, elevated first pass over ten minutes: the main thread.
    {
        Bench b;
        auto track = trackFor(tenMinutes);
        // The parameters are filled in by hand and given to the queue directly, where
        // transcribeJob goes through requestTranscription. That fixes the window, the partial
        // saves and the effort for this measurement.
        TranscriptionJobParameters p;
        p.track = track;
        p.trackID = track->id();
        p.context = &b.context();
        p.duration = 600;
        // As long as the duration, so one window can span the whole ten minutes.
        p.maxWindow = 600;
        p.savesPartialResults = true;
        p.effort = TranscriptionEffort::elevated;
        // The queue's function gets this plain pointer and its own copy of the parameters, which
        // keeps the track alive. The pointer stays valid because the wait below ends after the
        // queue has drained, while `b` still exists.
        MusicSubtitleTranscriptionCoordinator* c = &b.coordinator;
        b.queue.enqueue(track->id(), MusicSubtitleTranscriptionJobPriority::userInitiated,
                        [c, p](JobToken token, CancellationToken cancel) { return c->runTranscriptionJob(p, token, cancel); });
        // Until the job is done and the background tokenizing has settled.
        int tokens = -1;
        double settledSince = 0;
        const double stall = runMeasuringStalls([&] {
            // Returning early also keeps the count query out of the job itself: the condition runs
            // on the main thread, and its time would be measured as a stall.
            if (b.queue.isDraining())
                return false;
            const int now = b.context().count<LearningToken>();
            // Settled means a count above zero that has stayed the same for more than a second.
            // Counts of 0, 40, 90, 90 restart the wait three times, and it then runs from the
            // first 90. Zero never counts as settled, because the tokenizing may not have begun.
            if (now != tokens || now == 0) {
                tokens = now;
                settledSince = bench::wallSeconds();
                return false;
            }
            return bench::wallSeconds() - settledSince > 1.0;
        });
        // The longest stall over the job and the tokenizing after it, since one call measured
        // both.
        bench::report("transcription.job.max_stall_ms", stall);
    }
    return 0;
}
