// Transcription jobs on a scripted transcriber over a real SQLite store:
// windows merge, fallbacks, partial saves, failures, and the rows the
// learner has worked on survive.
#include "learning/TranscriptionJobTestSupport.h"
#include "support/FakeClock.h"

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs transcription jobs against scripted transcriber answers and checks what they leave: segment
// rows, covered ranges, the queue's state and posted updates. A test queues its answers under
// script.plain or script.incremental, starts a job, waits for it, and reads script.calls, where
// each entry gives the kind, start and length, with "-" for no length. Rows and coverage are
// separate records, so words can be kept for a stretch that does not count as covered. The
// function here reduces segments to start and end pairs, so lists compare without their texts.
QList<std::pair<double, double>> starts(const QList<TimedSegment>& segments) {
    QList<std::pair<double, double>> out;
    for (const TimedSegment& s : segments)
        out << std::pair{s.start, s.end};
    return out;
}

class CoordinatorTest : public TranscriptionJobFixture {};

}  // namespace

TEST_F(CoordinatorTest, AWindowKeepsTheRowsOutsideItWithTheirIdsAndTranslations) {
    auto t = localTrack(u"talk.mp3"_s, 1200);
    // The job covers 300 to 900. The row from 297 to 299 ends before that and is still replaced,
    // so the merge reaches a little past the window's start; the row at 905 stays.
    saveRows(t->id(), {{100, 110, u"before the window"_s, u"avant"_s, u"fr"_s},
                       {297, 299, u"at the window start"_s, std::nullopt, std::nullopt},
                       {905, 910, u"after the window"_s, std::nullopt, std::nullopt}});
    const auto before = store()->store().fetchSegments(t->id());
    // The ids are noted before the job, so the checks can tell a row that was kept from an equal
    // one inserted anew.
    const QUuid keptFirst = before[0]->id(), keptLast = before[2]->id();
    // Listening progress stands for the learner's work, and is saved so that the job finds it in
    // the store.
    before[0]->setListenedDone(true);
    ASSERT_TRUE(context().save().ok());

    script.incremental.push_back({{}, {{310, 320, u"new words one"_s}, {600, 610, u"new words two"_s}}, {{300, 900}}});
    // The two numbers after the duration are start and length, so 300 and 600 end at 900.
    ASSERT_TRUE(runJob(t, 1200, 300, 600, false, true));
    EXPECT_EQ(script.calls, QStringList{u"incremental 300 600"_s});
    const auto after = store()->store().fetchSegments(t->id());
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(starts(rows(t->id())),
              (QList<std::pair<double, double>>{{100, 110}, {310, 320}, {600, 610}, {905, 910}}));
    EXPECT_EQ(after[0]->id(), keptFirst);
    EXPECT_TRUE(after[0]->listenedDone());
    EXPECT_EQ(after[0]->translation(), u"avant"_s);
    EXPECT_EQ(after[3]->id(), keptLast);
    // Coverage is the span the transcriber reported, not 310 to 610, where the new words lie.
    EXPECT_EQ(coverage.loadCoverage(t->id(), u"en"_s), (QList<TranscribedRange>{{300, 900}}));
    EXPECT_EQ(queue.state(t->id())->kind, Kind::finished);
    EXPECT_EQ(coordinatorPosts.count(t->id()), 1);
}

TEST_F(CoordinatorTest, FullJobsFallBackAndRefuseShortTranscripts) {
    // Empty from the plain call, too short from the incremental one.
    auto t = localTrack(u"short.mp3"_s, 1800);
    saveRows(t->id(), {{0, 5, u"earlier transcript"_s}});
    // The plain call claims the whole file but returns no words, and that alone sends the job on
    // to the incremental call.
    script.plain.push_back({{}, {}, {{0, 1800}}});
    // One segment of four seconds for half an hour of audio is too little to accept.
    script.incremental.push_back({{}, {{0, 4, u"hi"_s}}, {{0, 1800}}});
    ASSERT_TRUE(runJob(t, 1800, 0, std::nullopt, false, false));
    EXPECT_EQ(script.calls, (QStringList{u"plain 0 -"_s, u"incremental 0 -"_s}));
    EXPECT_EQ(*queue.state(t->id()), State::failed(u"Transcription looks incomplete. Click Transcribe to retry."_s));
    EXPECT_EQ(rows(t->id()).size(), 1);  // nothing stored
    // A refused transcript leaves no coverage, so its time still counts as open.
    EXPECT_EQ(coverage.loadCoverage(t->id(), u"en"_s), std::nullopt);
    EXPECT_TRUE(coordinatorPosts.isEmpty());

    // The plain call fails, the incremental one gives the whole file.
    auto u = localTrack(u"fine.mp3"_s, 300);
    // The log runs on across jobs, so it is cleared before the next one is checked.
    script.calls.clear();
    // The fourth field makes the call fail. A failed plain call takes the same way to the
    // incremental one as an empty answer.
    script.plain.push_back({{}, {}, {}, true});
    script.incremental.push_back({{}, spread(0, 300, 30), {{0, 300}}});
    ASSERT_TRUE(runJob(u, 300, 0, std::nullopt, false, false));
    EXPECT_EQ(script.calls, (QStringList{u"plain 0 -"_s, u"incremental 0 -"_s}));
    EXPECT_EQ(queue.state(u->id())->kind, Kind::finished);
    EXPECT_EQ(rows(u->id()).size(), 30);
    EXPECT_EQ(coverage.loadCoverage(u->id(), u"en"_s), (QList<TranscribedRange>{{0, 300}}));
}

TEST_F(CoordinatorTest, OnlyTheSpansTheTranscriberCoveredAreRecorded) {
    // One chunk in the middle failed with an engine error: it stays a gap.
    auto t = localTrack(u"gap.mp3"_s, 300);
    // The words are spread over all 300 seconds, but the reported spans leave out 90 to 180.
    // Coverage must follow the spans.
    script.plain.push_back({{}, spread(0, 300, 30), {{0, 90}, {180, 300}}});
    ASSERT_TRUE(runJob(t, 300, 0, std::nullopt, false, false));
    EXPECT_EQ(queue.state(t->id())->kind, Kind::finished);
    EXPECT_EQ(coverage.loadCoverage(t->id(), u"en"_s), (QList<TranscribedRange>{{0, 90}, {180, 300}}));
}

TEST_F(CoordinatorTest, ProgressiveFailureAfterTwoPartialsKeepsTheSecond) {
    auto t = localTrack(u"progressive.mp3"_s, 50);
    const QList<TimedSegment> first = spread(0, 20, 2, u"first"_s);
    const QList<TimedSegment> second = spread(0, 45, 5, u"second"_s);
    int partialPosts = 0;
    QObject counter;
    NotificationCenter::defaultCenter().addObserver(MusicSubtitleTranscriptionJobQueue::kDidUpdateNotification,
                                                    &counter, [&](const Notification& n) {
                                                        // Counts just this queue's notifications, and reads
                                                        // the state at the moment of each one, since the job
                                                        // has moved on by the time the test can look.
                                                        if (n.sender == &queue &&
                                                            queue.state(t->id())->kind == Kind::partialSaved)
                                                            ++partialPosts;
                                                    });
    // Three partial lists arrive, the second a repeat of the first, and then the call fails.
    script.incremental.push_back({{first, first, second}, {}, {}, true});
    ASSERT_TRUE(runJob(t, 50, 0, 600, true, false));
    EXPECT_EQ(script.calls, QStringList{u"incremental 0 600"_s});
    // A later partial list replaces the earlier one: five rows remain, not seven.
    EXPECT_EQ(starts(rows(t->id())), starts(second));
    EXPECT_GE(partialPosts, 2);  // each stored list (a repeated one is not stored again)
    // With partial text already stored, the failure ends the job as finished rather than failed.
    EXPECT_EQ(queue.state(t->id())->kind, Kind::finished);
    // What a failed run heard is kept, but its time is not taken as covered.
    EXPECT_EQ(coverage.loadCoverage(t->id(), u"en"_s), std::nullopt);
    EXPECT_EQ(coordinatorPosts.count(t->id()), 1);
}

TEST_F(CoordinatorTest, PermissionVideoAndMissingFiles) {
    // The permission is checked before the transcriber is reached, which the empty call log below
    // confirms.
    authorization = SpeechAuthorization::Status::denied;
    auto t = localTrack(u"denied.mp3"_s, 300);
    ASSERT_TRUE(runJob(t, 300, 0, std::nullopt, false, false));
    EXPECT_EQ(
        *queue.state(t->id()),
        State::failed(
            u"Speech recognition is turned off. Turn it on in Preferences > AI Companion to generate subtitles."_s));
    EXPECT_TRUE(script.calls.isEmpty());
    EXPECT_TRUE(coordinatorPosts.isEmpty());

    authorization = SpeechAuthorization::Status::authorized;
    const QString unavailable = u"Audio file is not available locally yet."_s;
    // A video file, a music library track and a remote address give the same message. No answers
    // are scripted for them, and the call log must still be empty at the end.
    auto video = localTrack(u"lecture.mp4"_s, 300);
    ASSERT_TRUE(runJob(video, 300, 0, std::nullopt, false, false));
    EXPECT_EQ(*queue.state(video->id()), State::failed(unavailable));
    auto song = localTrack(u"song.mp3"_s, 300);
    song->setIsMusicLibraryTrack(true);
    ASSERT_TRUE(runJob(song, 300, 0, std::nullopt, false, false));
    EXPECT_EQ(*queue.state(song->id()), State::failed(unavailable));
    auto remote = localTrack(u"remote.mp3"_s, 300);
    remote->setFileURLString(u"http://example.com/remote.mp3"_s);
    ASSERT_TRUE(runJob(remote, 300, 0, std::nullopt, false, false));
    EXPECT_EQ(*queue.state(remote->id()), State::failed(unavailable));
    EXPECT_TRUE(script.calls.isEmpty());

    // Deleted while the job runs: the transcriber's failure ends it.
    auto gone = localTrack(u"gone.mp3"_s, 300);
    // Both kinds of call are made to fail, because a failed plain call is followed by an
    // incremental one.
    script.plain.push_back({{}, {}, {}, true});
    script.incremental.push_back({{}, {}, {}, true});
    ASSERT_TRUE(QFile::remove(gone->fileURL()->toLocalFile()));
    ASSERT_TRUE(runJob(gone, 300, 0, std::nullopt, false, false));
    EXPECT_EQ(queue.state(gone->id())->kind, Kind::failed);
}

TEST_F(CoordinatorTest, ANewerRequestCancelsTheRunningJobWhoseReportsAreIgnored) {
    auto t = localTrack(u"long.mp3"_s, 300);
    ASSERT_TRUE(coordinator->requestTranscription(t, &context(), 300, 0, true, Priority::normal));
    // The answer can be queued after the request, as the transcriber is not called until events
    // run on the next line.
    script.plain.push_back({{}, {}, {}, false, true});  // runs until cancelled
    // The first job has to be inside its call before the second request comes; otherwise that
    // request would meet a waiting job, not a running one.
    ASSERT_TRUE(runEventsUntil([&] { return !script.calls.isEmpty(); }));
    script.plain.push_back({{}, spread(0, 300, 30), {{0, 300}}});
    ASSERT_TRUE(coordinator->requestTranscription(t, &context(), 300, 0, true, Priority::userInitiated));
    ASSERT_TRUE(waitIdle());
    // The two calls are equal: the new job starts from the beginning and takes nothing over from
    // the cancelled one.
    EXPECT_EQ(script.calls, (QStringList{u"plain 0 -"_s, u"plain 0 -"_s}));
    EXPECT_EQ(queue.state(t->id())->kind, Kind::finished);  // the cancelled job's failure was stale
    EXPECT_EQ(rows(t->id()).size(), 30);
    EXPECT_EQ(SettingsManager::shared().trackLearningContentType(t->id()), LearningExplanationIntent::language);
}

TEST_F(CoordinatorTest, PlanningAroundPlayback) {
    // A window starts 15 seconds before the position, so 400 gives 385, and is normally 600 long.
    // With coverage to 610, position 580 has 30 seconds left and asks for more, while 500 has 110
    // left and does not. In the last row 600 seconds would leave 20 at the end of 1220, so the
    // window grows to 620.
    struct Row {
        const char* name;
        std::optional<std::pair<double, double>> coverage;  // stored coverage; none: no transcript
        double duration, position;
        QString expected;  // the transcriber call, or "" for no job
    } cases[] = {
        {"first pass", std::nullopt, 1800, 0, u"incremental 0 600"_s},
        {"no transcript at 400", std::nullopt, 1800, 400, u"incremental 385 600"_s},
        {"covered to 610 at 580", std::pair{0.0, 610.0}, 1800, 580, u"incremental 610 600"_s},
        {"covered to 610 at 500", std::pair{0.0, 610.0}, 1800, 500, u""_s},
        {"gap of 620", std::pair{0.0, 600.0}, 1220, 590, u"incremental 600 620"_s},
    };
    for (const Row& row : cases) {
        script.calls.clear();
        // A row that expects no job leaves its answer unused, and that answer must not reach the
        // next row.
        script.incremental.clear();
        auto t = localTrack(QString::fromLatin1(row.name) + u".mp3"_s, row.duration);
        if (row.coverage) {
            saveRows(t->id(), spread(row.coverage->first, row.coverage->second, 20));
            coverage.replaceCoverage(t->id(), u"en"_s, row.coverage->first, row.coverage->second);
            // The answer is a token one without coverage, as this table checks the first call and
            // not what gets stored.
            script.incremental.push_back({{}, spread(0, 1, 1), {}});
            const bool enqueued = coordinator->scheduleTranscriptionAroundPlayback(t, row.position, row.duration,
                                                                                   &context(), std::nullopt, {});
            EXPECT_EQ(enqueued, !row.expected.isEmpty()) << row.name;
        } else {
            script.incremental.push_back({{}, spread(0, 1, 1), {}});
            // Without a transcript the automatic plan is noTranscript, as checked further down, so
            // these rows ask for one directly.
            EXPECT_TRUE(coordinator->requestTranscription(t, &context(), row.duration, row.position, false,
                                                          Priority::normal))
                << row.name;
        }
        ASSERT_TRUE(waitIdle());
        // value(0) gives an empty string for an empty list, which is how a row without a job
        // matches its expected text.
        EXPECT_EQ(script.calls.value(0), row.expected) << row.name;
    }

    // Lyrics or file subtitles on screen, or the track's job still running: nothing.
    auto t = localTrack(u"shown.mp3"_s, 1800);
    // The same setup as the table row at 580, which does start a job, so each refusal below comes
    // from the one argument that differs.
    saveRows(t->id(), spread(0, 610, 20));
    coverage.replaceCoverage(t->id(), u"en"_s, 0, 610);
    const QList<TimedSubtitleLine> lyricLines{{0, 5, u"la la"_s, std::nullopt, TimedSubtitleLine::Source::lyrics}};
    EXPECT_FALSE(coordinator->scheduleTranscriptionAroundPlayback(t, 580, 1800, &context(), std::nullopt, lyricLines));
    QStringList savedTexts;
    for (const TimedSegment& s : rows(t->id()))
        savedTexts << s.text;
    // Here the saved texts are passed in place of std::nullopt; with std::nullopt the same call is
    // accepted a few lines down.
    EXPECT_FALSE(coordinator->scheduleTranscriptionAroundPlayback(t, 580, 1800, &context(), savedTexts, {}));
    script.incremental.clear();
    // The last field holds the call open, so the job is still running when the next request comes.
    script.incremental.push_back({{}, {}, {}, false, true});
    ASSERT_TRUE(coordinator->scheduleTranscriptionAroundPlayback(t, 580, 1800, &context(), std::nullopt, {}));
    ASSERT_TRUE(runEventsUntil([&] { return queue.state(t->id())->kind == Kind::running; }));
    EXPECT_FALSE(coordinator->scheduleTranscriptionAroundPlayback(t, 580, 1800, &context(), std::nullopt, {}));
    auto done = localTrack(u"done.mp3"_s, 1800);
    saveRows(done->id(), spread(0, 610, 20));
    coverage.replaceCoverage(done->id(), u"en"_s, 0, 610);
    // Planning returns a decision without starting a job. At 500 there are 110 covered seconds
    // ahead and nothing is due; at 600 just 10 remain, and a window is.
    EXPECT_EQ(coordinator->planAutomaticTranscription(*done, done->id(), *store(), 1800, 500),
              AutomaticTranscriptionPlan::nothing);
    EXPECT_EQ(coordinator->planAutomaticTranscription(*done, done->id(), *store(), 1800, 600),
              AutomaticTranscriptionPlan::transcribeWindow);
    auto none = localTrack(u"none.mp3"_s, 1800);
    EXPECT_EQ(coordinator->planAutomaticTranscription(*none, none->id(), *store(), 1800, 0),
              AutomaticTranscriptionPlan::noTranscript);
    // Bad input: no id, NaN and negative times, companion mode off.
    auto noID = localTrack(u"noid.mp3"_s, 1800);
    noID->setId(QUuid());
    EXPECT_FALSE(coordinator->requestTranscription(noID, &context(), 1800, 0, true, Priority::userInitiated));
    // NaN for both times is refused outright.
    EXPECT_FALSE(coordinator->scheduleTranscriptionAroundPlayback(done, NAN, NAN, &context(), std::nullopt, {}));
    SettingsManager::shared().setCompanionModeEnabled(false);
    EXPECT_FALSE(coordinator->requestTranscription(none, &context(), 1800, 0, true, Priority::userInitiated));
    // The settings object is shared, so the mode is switched back on for whatever runs next.
    SettingsManager::shared().setCompanionModeEnabled(true);
    // The held call has to be let go, or the queue would not become idle.
    script.released = true;
    ASSERT_TRUE(waitIdle());
}

// Once asked, the transcript goes on window after window to the end of the
// track with no playback at all (no time report ever reaches the coordinator).
TEST_F(CoordinatorTest, TheTranscriptGoesOnToTheEndOfTheTrackWithoutPlayback) {
    // The first window starts 15 seconds before the position and the open stretches follow from
    // the start of the track. At position 60 of 148 that is 45 to 148, then 0 to 45. Asked at the
    // end of 1500, it is 1485 to 1500 first, then two windows of 600, then the 285 seconds from
    // 1200 to 1485.
    struct Row {
        const char* name;
        double duration, position;
        QStringList calls;
    } cases[] = {
        {"consent a minute into a lesson", 148, 60, {u"incremental 45 103"_s, u"incremental 0 45"_s}},
        {"a long talk from the start", 1300, 0,
         {u"incremental 0 600"_s, u"incremental 600 600"_s, u"incremental 1200 100"_s}},
        {"asked with playback stopped at the end", 1500, 1500,
         {u"incremental 1485 15"_s, u"incremental 0 600"_s, u"incremental 600 600"_s, u"incremental 1200 285"_s}},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        script.calls.clear();
        // The script now answers any span it is asked for, so the number and order of calls are
        // the coordinator's own choice.
        script.answersEverySpanUpTo = row.duration;
        auto t = localTrack(QString::fromLatin1(row.name) + u".mp3"_s, row.duration);
        ASSERT_TRUE(coordinator->requestTranscription(t, &context(), row.duration, row.position, false,
                                                      Priority::currentContext));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(script.calls, row.calls);
        EXPECT_EQ(queue.state(t->id())->kind, Kind::finished) << queue.state(t->id())->failureMessage.toStdString();
        // Windows done out of order, such as 45 to 148 and then 0 to 45, have to join into one
        // range.
        EXPECT_EQ(coverage.loadCoverage(t->id(), u"en"_s), (QList<TranscribedRange>{{0, row.duration}}));
        const QList<TimedSegment> stored = rows(t->id());
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_LT(stored.first().start, 1);
        EXPECT_GT(stored.last().end, row.duration - 10);
        EXPECT_EQ(coordinator->progress(t->id()), std::nullopt);  // no job runs
    }
}

// A stretch that cannot be transcribed ends the job with a message, never a
// silent gap.
TEST_F(CoordinatorTest, AStretchLeftUncoveredFailsTheJobAndSaysSo) {
    // The first case fails the retry with the recognizer's own message. The second returns words
    // but no covered span, which must not pass for success.
    struct Row {
        const char* name;
        ScriptedCall retry;
        QString message;
    } cases[] = {
        {"the recognizer fails again", {{}, {}, {}, true}, u"The recognizer stopped."_s},
        {"the retry covers nothing", {{}, spread(95, 170, 5), {}},
         u"Transcription looks incomplete. Click Transcribe to retry."_s},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        script.calls.clear();
        script.plain.clear();
        script.incremental.clear();
        auto t = localTrack(QString::fromLatin1(row.name) + u".mp3"_s, 300);
        // One chunk in the middle failed; its stretch is asked again.
        script.plain.push_back({{}, spread(0, 300, 30), {{0, 90}, {180, 300}}});
        // The retry answer goes to both kinds of call, so a fallback from one to the other meets
        // the same result.
        script.incremental.push_back(row.retry);
        script.plain.push_back(row.retry);
        ASSERT_TRUE(coordinator->requestTranscription(t, &context(), 300, 0, true, Priority::userInitiated));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(script.calls.value(1), u"incremental 90 90"_s);
        EXPECT_EQ(*queue.state(t->id()), State::failed(row.message));
        // About nine of the thirty rows lie in the gap, and the retry may replace them with its
        // five, so the test sets a floor, not an exact count.
        EXPECT_GE(rows(t->id()).size(), 20);  // what was heard stays
        EXPECT_EQ(coordinator->progress(t->id()), std::nullopt);
    }
}

// While a job runs it tells how much of the track is covered and, once the
// pace is known, how long the rest will take.
TEST_F(CoordinatorTest, ProgressSaysWhatIsCoveredAndTheTimeLeft) {
    // The clock is in place before the request, so the pace is measured on it from the job's
    // start.
    FakeClock clock;
    auto t = localTrack(u"progress.mp3"_s, 300);
    ScriptedCall call{{spread(0, 100, 10)}, spread(0, 300, 30), {{0, 300}}};
    // Two stops steer the call: the gate keeps back the partial list until script.opened is set,
    // and the hold keeps the job running after it until script.released is set.
    call.gated = true;
    call.hold = true;
    script.incremental.push_back(call);
    ASSERT_TRUE(coordinator->requestTranscription(t, &context(), 300, 0, false, Priority::currentContext));
    ASSERT_TRUE(runEventsUntil([&] { return !script.calls.isEmpty(); }));
    ASSERT_TRUE(coordinator->progress(t->id()).has_value());
    // Nothing has been heard yet, so there is no pace and the time left is unset rather than zero.
    EXPECT_EQ(*coordinator->progress(t->id()), (TranscriptionProgress{0, 300, std::nullopt}));
    // The time passes while the gate is closed, so all 50 seconds fall before the first partial
    // list.
    clock.advance(50);  // 100 s of audio heard in 50 s
    script.opened = true;
    ASSERT_TRUE(runEventsUntil([&] { return coordinator->progress(t->id())->covered > 0; }));
    const TranscriptionProgress heard = *coordinator->progress(t->id());
    // Covered time reaches to the end of the last segment heard, which is 99.5 and not the full
    // 100.
    EXPECT_EQ(heard.covered, 99.5);
    EXPECT_EQ(heard.duration, 300);
    ASSERT_TRUE(heard.secondsLeft.has_value());
    // 200.5 seconds of audio remain, and each has taken 50 / 99.5 seconds so far, which gives
    // about 100.8.
    EXPECT_NEAR(*heard.secondsLeft, 200.5 * 50 / 99.5, 1e-6);  // the rest at the same pace
    // 99.5 of 300 is about 0.332.
    EXPECT_NEAR(heard.fraction(), 0.33, 0.01);
    script.released = true;
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(queue.state(t->id())->kind, Kind::finished);
    // Progress belongs to a running job, so it is gone once the job has finished.
    EXPECT_EQ(coordinator->progress(t->id()), std::nullopt);
}
