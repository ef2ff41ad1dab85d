// Half a minute of espeak-ng speech through the whole job: real PocketSphinx, real
// SQLite, the coverage file, the notification; then a later window elsewhere
// and the track's deletion.
#include "learning/TranscriptionJobTestSupport.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackRemoval.h"
#include "support/AudioFixtures.h"
#include "transcription/AudioChunkFiles.h"

#include <QFileInfo>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const char* kText =
    "Every morning the baker opens the small shop at the corner of the market street. "
    "She bakes fresh bread, sweet rolls and a dark rye loaf that people queue for. "
    "The children stop by on their way to school and buy a warm pastry with the coins in their pockets. "
    "At noon the street grows quiet and the baker sits in the sun with a cup of coffee. "
    "In the afternoon the old men play cards at the table by the window and talk about the weather. "
    "When the evening comes she counts the money, cleans the ovens and writes the orders for the next day. ";

// Only keeps a broken job from hanging the run: recognition on a saturated
// machine may take minutes.
constexpr int kJobSafety = 280000;

class TranscriptionEndToEnd : public TranscriptionJobFixture {
protected:
    // Every pass with the user's effort: a standard pass decodes on one
    // worker, which a busy machine slows past the time limit.
    MusicSubtitleTranscriber makePipeline(TranscriptionEffort) override {
        return MusicSubtitleTranscriptionCoordinator::onDevicePipeline(TranscriptionEffort::elevated);
    }
};

}  // namespace

TEST_F(TranscriptionEndToEnd, HalfAMinuteOfSpeechStoredCoveredAndKeptAcrossWindows) {
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    const QString clip = dir.path() + u"/baker.wav"_s;
    ASSERT_TRUE(writeSpeechFile(clip, QString::fromLatin1(kText)));
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setTitle(u"The baker"_s);
    t->setFileURLString(clip);
    t->setDuration(0);  // unknown: the job takes it from the file
    const double duration = AudioChunkFiles::audioDuration(clip);
    ASSERT_GT(duration, 20.0);

    QList<QUuid> updates;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(u"MusicSubtitleTranscriptionDidUpdate"_s, &observer,
                                                    [&](const Notification& n) {
                                                        updates << n.userInfo.value(u"trackID"_s).toUuid();
                                                    });
    ASSERT_TRUE(coordinator->requestTranscription(t, &context(), 0, 0, true, Priority::userInitiated));
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }, kJobSafety));
    ASSERT_EQ(queue.state(t->id())->kind, Kind::finished) << queue.state(t->id())->failureMessage.toStdString();
    EXPECT_TRUE(updates.contains(t->id()));
    EXPECT_EQ(coordinatorPosts.count(t->id()), 1);

    auto store = this->store();
    auto rows = store->store().fetchSegments(t->id());
    ASSERT_GE(rows.size(), 3u);
    QStringList words;
    for (const auto& row : rows)
        words << row->text().split(u' ', Qt::SkipEmptyParts);
    EXPECT_GE(words.size(), 20);
    const auto covered = coverage.loadCoverage(t->id(), u"en"_s);
    ASSERT_TRUE(covered && covered->size() == 1);
    EXPECT_EQ(covered->first().start, 0);
    EXPECT_NEAR(covered->first().end, duration, 1.0);
    TranscriptionCoverageStore::waitForWrites();  // the file is written off the main thread
    EXPECT_TRUE(QFileInfo::exists(coverage.filePath(t->id())));

    // The learner works on the early rows.
    ASSERT_TRUE(runEventsUntil([&] { return !store->store().sortedTokens(*rows.front()).empty(); }));
    const QUuid firstID = rows.front()->id();
    rows.front()->setListenedDone(true);
    rows.front()->setTranslation(u"Jeden Morgen"_s);
    rows.front()->setTranslationLanguageCode(u"de"_s);
    auto word = store->store().sortedTokens(*rows.front()).front();
    store->store().addVocabCard(*word, rows.front()->startTime(), rows.front()->endTime(), std::nullopt);
    ASSERT_TRUE(context().save().ok());
    const std::size_t tokensBefore = store->store().sortedTokens(*rows.front()).size();

    // A later window elsewhere (the last 10 s) replaces only its own rows.
    const double end = covered->first().end;
    TranscriptionJobParameters p;
    p.track = t;
    p.trackID = t->id();
    p.context = &context();
    p.duration = end;
    p.start = end - 10;
    p.maxWindow = 10;
    p.windowed = true;
    MusicSubtitleTranscriptionCoordinator* c = coordinator.get();
    ASSERT_TRUE(queue.enqueue(t->id(), Priority::currentContext,
                              [c, p](JobToken token, CancellationToken cancel) {
                                  return c->runTranscriptionJob(p, token, cancel);
                              }));
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }, kJobSafety));
    EXPECT_EQ(queue.state(t->id())->kind, Kind::finished) << queue.state(t->id())->failureMessage.toStdString();
    auto after = store->store().fetchSegments(t->id());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front()->id(), firstID);
    EXPECT_TRUE(after.front()->listenedDone());
    EXPECT_EQ(after.front()->translation(), u"Jeden Morgen"_s);
    EXPECT_EQ(store->store().sortedTokens(*after.front()).size(), tokensBefore);
    EXPECT_EQ(context().fetch<VocabCard>().size(), 1u);
    EXPECT_TRUE(store->store().sortedTokens(*after.front()).front()->isVocab());

    // Deleting the track removes its coverage file.
    store->store().deleteSegments(t->id());
    ASSERT_TRUE(context().save().ok());
    LibraryTrackRemoval::finishTrackDeletion({t}, false, [this](const QUuid& id) { coverage.removeCoverage(id); });
    EXPECT_FALSE(QFileInfo::exists(coverage.filePath(t->id())));
    EXPECT_TRUE(store->store().fetchSegments(t->id()).empty());
}
