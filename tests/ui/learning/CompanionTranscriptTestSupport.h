/*
 * Runs a CompanionTranscriptController over real storage while the test steers and records what it
 * reaches outside. A test stores a track and its rows, sets `player` and members such as
 * `jobStates`, then calls make() and load(). make() hands the controller the player and the
 * callbacks from services(). Those callbacks read the bench's members when called, so a job state
 * can change under a live controller, and they write to members such as `requests` and `schedules`
 * for the assertions. finish() runs a coroutine to its end, which keeps the tests sequential.
 * TranscriptCase adds ready-made tracks and resets the process-wide settings around each test.
 */
#pragma once
// The study transcript's test bench: a real store, lyrics cache and coverage
// store in a temporary folder, a player double, recording doubles for the
// parts that cannot run here (windows, the AI, the recognizer's queue).

#include "learning/LearningStore.h"
#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsManager.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/speech/SpeechAuthorization.h"
#include "support/TaskWait.h"
#include "support/TempXdg.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/TranscriptionCoverageStore.h"
#include "ui/kit/ViewFactories.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptPlayer.h"
#include "support/AudioFixtures.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel::test {

// Time stands still unless a test sets `time` or a seek moves it. Assigning `track` directly emits
// nothing; only switchTo() announces a change.
class FakeTranscriptPlayer final : public CompanionTranscriptPlayer {
public:
    std::shared_ptr<Track> track;
    double time = 0;
    double length = 0;
    bool playing = false;
    std::vector<double> seeks;
    int plays = 0;
    bool companion = false;

    std::shared_ptr<Track> currentTrack() const override { return track; }
    double currentTime() const override { return time; }
    double duration() const override { return length; }
    bool isPlaying() const override { return playing; }
    // The raw value is recorded before it is cleaned, so a test can see what was asked for. The
    // position itself becomes 0 for a negative, infinite or NaN value.
    void loggedSeek(double seconds) override {
        seeks.push_back(seconds);
        time = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0;
    }
    void play() override {
        ++plays;
        playing = true;
    }
    void setCompanionMode(bool on) override { companion = on; }
    // The new track is in place before the signal, so a listener that calls currentTrack() already
    // gets it.
    void switchTo(std::shared_ptr<Track> next) {
        track = std::move(next);
        Q_EMIT currentTrackChanged();
    }
};

inline void finish(QCoro::Task<> task) {
    // The lambda is a coroutine, so the task comes in as a parameter and lives in the coroutine's
    // frame. The wrapper only turns a task without a result into one that yields a bool.
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runTask(wrapped(std::move(task)));
}

// The resolver is a local of this coroutine and so lives until the awaited work is done. `track`
// is taken by value for the same reason: the resolver gets only the raw pointer. `lyrics` and
// `context` must outlive the task.
inline QCoro::Task<ContentTimelineResolver::Resolution> realResolve(LyricsManager* lyrics, ModelContext* context,
                                                                   std::shared_ptr<Track> track, double duration) {
    ContentTimelineResolver resolver(*lyrics);
    QCoro::Task<ContentTimelineResolver::Resolution> resolving =
        resolver.resolve(track.get(), context, ContentTimelineResolver::Consumer::studyTranscript, duration);
    co_return co_await resolving;
}

class TranscriptBench : public ::testing::Test {
protected:
    ModelContext& context() { return stack->persistentContainer().viewContext(); }

    std::shared_ptr<Track> makeTrack(const QString& title, const QString& genre = {}, const QString& file = {},
                                     double duration = 0) {
        auto track = context().insertNew<Track>();
        track->setTitle(title);
        track->setArtist(QStringLiteral("Test Artist"));
        track->setGenre(genre);
        track->setDuration(duration > 0 ? duration : 180);
        // Without a file: a remote item (never read, never transcribed).
        track->setFileURL(file.isEmpty() ? QUrl(QStringLiteral("https://example.invalid/") + title + ".mp3")
                                         : QUrl::fromLocalFile(file));
        EXPECT_TRUE(context().save());
        return track;
    }
    // The row's place in the list becomes its order, and the times are passed on unchecked, so a
    // test can store a row that ends before it starts.
    void storeRows(const QUuid& id, const QList<std::tuple<double, double, QString>>& rows) {
        LearningStore store(&context());
        int order = 0;
        for (const auto& [start, end, text] : rows)
            store.insertSegment(id, order++, start, end, text, std::nullopt, std::nullopt);
        ASSERT_TRUE(store.save());
    }
    QStringList storedTexts(const QUuid& id) {
        QStringList out;
        for (const auto& row : LearningStore(&context()).fetchSegments(id))
            out << row->text();
        return out;
    }
    QStringList shownTexts() const {
        QStringList out;
        for (const auto& row : controller->lines().segments())
            out << row->text();
        return out;
    }

    CompanionTranscriptServices services() {
        CompanionTranscriptServices s;
        s.context = &context();
        s.lyrics = &lyrics;
        s.permission = &permission;
        s.coverage = &coverage;
        s.resolve = [this](std::shared_ptr<Track> track, double duration) {
            ++resolveCalls;
            return realResolve(&lyrics, &context(), std::move(track), duration);
        };
        // An id without an entry yields a default-constructed state, so a test sets only the jobs
        // it cares about.
        s.jobState = [this](QUuid id) { return jobStates.value(id); };
        s.progress = [this](QUuid id) -> std::optional<TranscriptionProgress> {
            if (auto it = progress.constFind(id); it != progress.constEnd())
                return *it;
            return std::nullopt;
        };
        // Only the latest callback is kept. Changing `progress` notifies nobody by itself; the
        // test has to call `progressChanged` with the id.
        s.watchProgress = [this](QObject*, std::function<void(QUuid)> changed) {
            progressChanged = std::move(changed);
        };
        s.requestTranscription = [this](std::shared_ptr<Track>, ModelContext*, double, double, bool restart,
                                        CompanionTranscriptServices::Priority priority) {
            requests.push_back({restart, priority});
            return acceptRequests;
        };
        s.scheduleAroundPlayback = [this](std::shared_ptr<Track>, double, double, ModelContext*,
                                          std::optional<QStringList>, QList<TimedSubtitleLine>) {
            ++schedules;
            return false;
        };
        s.openExplanation = [this](const ExplanationWindowRequest& r) { windows.push_back(r); };
        s.openSettings = [this] { ++settingsOpened; };
        s.nowPlaying = [this](QUuid, const QList<TimedSubtitleLine>& lines, double) { nowPlayingLines = lines; };
        // Records the language and finishes at once, leaving the rows untouched.
        s.processRows = [this](std::vector<std::shared_ptr<LearningSegment>>, QString language, ModelContext*,
                               QString, CancellationToken, std::function<bool()>) -> QCoro::Task<> {
            processLanguages << language;
            co_return;
        };
        s.interfaceLanguage = [this] { return interfaceLanguage; };
        return s;
    }
    // May be called again within a test for a fresh controller. The recorders and the player keep
    // their contents, so a loop over cases clears what it counts.
    void make() {
        controller = std::make_unique<CompanionTranscriptController>(&player, services());
        controller->loop().onLoopTimeRangeChange = [this](std::optional<LearningLoopTimeRange> r) {
            reported.push_back(r);
        };
    }
    void load() { finish(controller->lines().loadSegments()); }

    // Members are built in this order and destroyed in reverse. The folder must come first, since
    // the data home, the store and the coverage store take their paths from it, and it is removed
    // only after they are gone.
    QTemporaryDir dir;
    // The lyrics manager keeps its files in the data folder: each test its own.
    ScopedDataHome dataHome{dir.path() + QStringLiteral("/data")};
    std::unique_ptr<StoreStack> stack = std::make_unique<StoreStack>(dir.path() + "/CorvanelModel.sqlite");
    LyricsManager lyrics;
    MusicSubtitleSpeechPermissionCenter permission;
    TranscriptionCoverageStore coverage{dir.path() + "/Coverage"};
    FakeTranscriptPlayer player;
    QHash<QUuid, MusicSubtitleTranscriptionJobState> jobStates;
    QHash<QUuid, TranscriptionProgress> progress;
    std::function<void(QUuid)> progressChanged;  // the view's callback for a change of `progress`
    std::vector<std::pair<bool, CompanionTranscriptServices::Priority>> requests;
    bool acceptRequests = true;
    int schedules = 0;
    int resolveCalls = 0;
    int settingsOpened = 0;
    QStringList processLanguages;
    std::vector<ExplanationWindowRequest> windows;
    std::vector<std::optional<LearningLoopTimeRange>> reported;
    QList<TimedSubtitleLine> nowPlayingLines;
    QString interfaceLanguage = QStringLiteral("en");
    // Declared last and so destroyed first: its callbacks and its player pointer refer to the
    // members above.
    std::unique_ptr<CompanionTranscriptController> controller;
};

inline void writeTextFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

inline MusicSubtitleTranscriptionJobState jobState(MusicSubtitleTranscriptionJobState::Kind kind,
                                                   const QString& message = {}) {
    return {kind, message};
}

// The bench with songs and spoken lessons to play, the consent unasked and
// the subtitles shown as they are.
class TranscriptCase : public TranscriptBench {
protected:
    void SetUp() override {
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
        SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
    }
    void TearDown() override {
        // Both values are shared by the whole process, so they are put back for tests that do not
        // use this fixture.
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
        SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
    }
    // A song: never transcribed, explained from its lines.
    std::shared_ptr<Track> song(const QString& title = QStringLiteral("Song")) {
        return makeTrack(title, QStringLiteral("Pop"));
    }
    // Local spoken audio (a generated WAV), a candidate for transcription.
    std::shared_ptr<Track> spoken(const QString& name = QStringLiteral("lesson")) {
        const QString path = dir.path() + u'/' + name + QStringLiteral(".wav");
        ToneSpec tone;
        tone.frames = 4410;
        EXPECT_TRUE(writeAudioFile(path, tone));
        // The track claims 600 s while the WAV holds only 4410 frames, which makes it count as
        // long audio without a large file.
        return makeTrack(QStringLiteral("Lesson ") + name, {}, path, 600);
    }
    void authorize() {
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
        // A QCoro task starts running when it is called, so this plain function can begin the
        // refresh without waiting for its result.
        QCoro::Task<SpeechAuthorization::Status> reading = permission.refreshAuthorization(nullptr);
        (void)reading;
    }
    // Seven lines, ten seconds apart.
    void seven(const QUuid& id) {
        QList<std::tuple<double, double, QString>> rows;
        for (int i = 0; i < 7; ++i)
            rows.append({i * 10.0, i * 10.0 + 8, QStringLiteral("Line %1").arg(i)});
        storeRows(id, rows);
    }
};

}  // namespace corvanel::test
