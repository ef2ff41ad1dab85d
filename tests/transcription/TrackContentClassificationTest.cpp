// Song or spoken material, from tags, file kind, settings and the import
// classification's evidence; the transcript measures beside it.
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/UuidText.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace Qt::Literals::StringLiterals;

namespace {

using C = TrackContentClassification;
using Cat = SubtitleContentCategory;

// Stores the path as given, so a web address works as well as a local path. The fresh id keeps
// settings saved under a track id from reaching another test's track.
std::shared_ptr<Track> track(const QString& path, const QString& genre = {}, const QString& title = {}) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setFileURLString(path);
    t->setGenre(genre);
    t->setTitle(title);
    t->setDuration(300);
    return t;
}

// Spreads the line ends evenly up to lastEnd and makes each line one second long, whatever the
// spacing. With 10 lines and 300 the ends are 30, 60 and so on to 300, and the first line starts
// at 29. A count of zero gives an empty list.
QList<TimedSubtitleLine> lines(int count, double lastEnd, const QString& text = u"some words here"_s) {
    QList<TimedSubtitleLine> out;
    for (int i = 0; i < count; ++i) {
        const double end = lastEnd * (i + 1) / count;
        out << TimedSubtitleLine{end - 1, end, text, std::nullopt, TimedSubtitleLine::Source::transcript};
    }
    return out;
}

// The evidence and verdict hooks are static and outlive a test. Clearing them in the destructor
// also covers a test that ends early on a failed assertion, which would otherwise change the
// categories seen by the next one.
class TrackContentClassificationTest : public ::testing::Test {
protected:
    ~TrackContentClassificationTest() override {
        C::setMusicEvidence({});
        C::setAudioVerdict({});
    }
};

}  // namespace

TEST_F(TrackContentClassificationTest, GenresTitlesAndFiles) {
    // The two expected answers are separate and need not agree: a streamed audiobook has no
    // category and still qualifies. The path matters as much as the tags: "Lesson 3" is listening
    // practice as .m4a but nothing as .mp4, and an untagged song is local audio on disk but music
    // when streamed.
    struct Row {
        const char* genre;
        const char* title;
        const char* path;
        Cat category;
        bool qualifies;
    } rows[] = {
        // "ost" is a word of its own, not a piece of "Post": these are music.
        {"Post-Punk", "Song", "/m/a.mp3", Cat::music, false},
        {"Post-Rock", "Song", "/m/a.mp3", Cat::music, false},
        {"OST", "Theme", "/m/a.mp3", Cat::none, false},
        // The instrumental words may go on ("Orchestral", plurals, prefixes):
        // music without words, never sent to transcription.
        {"Orchestral", "Overture", "/m/a.mp3", Cat::none, false},
        {"Soundtracks", "Main Title", "/m/a.mp3", Cat::none, false},
        {"Instrumentals", "Interlude", "/m/a.mp3", Cat::none, false},
        {"Film Scores", "Suite", "/m/a.mp3", Cat::none, false},
        {"Neoclassical", "Etude", "/m/a.mp3", Cat::none, false},
        {"OSTs", "Theme", "/m/a.mp3", Cat::none, false},
        {"Original Soundtrack", "", "/m/a.mp3", Cat::none, false},
        {"Lo-Fi Beats", "", "/m/a.mp3", Cat::none, false},
        {"伴奏版", "", "/m/a.mp3", Cat::none, false},
        {"Pop Culture Podcast", "Episode 4", "/m/a.mp3", Cat::listeningPractice, true},
        {"Pop", "", "/m/a.mp3", Cat::music, false},
        {"Folk", "", "/m/a.mp3", Cat::music, false},
        {"Country News", "", "/m/a.mp3", Cat::localAudio, true},
        {"流行", "", "/m/a.mp3", Cat::music, false},
        {"", "Lesson 3", "/m/Lesson 3.m4a", Cat::listeningPractice, true},
        {"", "Lesson 3", "/m/Lesson 3.mp4", Cat::none, false},
        {"", "Unit", "/m/IELTS listening 5.mp3", Cat::listeningPractice, true},
        {"", "Song", "/m/a.mp3", Cat::localAudio, true},
        {"", "Song", "http://example.com/a.mp3", Cat::music, false},
        {"Audiobook", "Chapter 1", "http://example.com/a.mp3", Cat::none, true},
        {"", "Talk", "/m/video.MOV", Cat::none, false},
    };
    for (const Row& row : rows) {
        const auto t = track(QString::fromUtf8(row.path), QString::fromUtf8(row.genre), QString::fromUtf8(row.title));
        EXPECT_EQ(C::subtitleContentCategory(*t), row.category) << row.genre << " / " << row.path;
        EXPECT_EQ(C::qualifiesForAutomaticTranscription(*t), row.qualifies) << row.genre << " / " << row.path;
    }
    // A music word alone is not enough, since a word for spoken material beside it turns the
    // answer round: "Folk" is music, "Folk Tales" is not.
    EXPECT_FALSE(C::genreIsMusic(u"Folk Tales"_s));
    EXPECT_TRUE(C::genreIsMusic(u"Folk"_s));
    EXPECT_FALSE(C::genreIsMusic(u"Country News"_s));
    EXPECT_TRUE(C::genreIsMusic(u"Country"_s));
    // The letters "ost" stand at the end, in the middle and at the start of a longer word in these
    // four genres. None of them may match, as only the separate word, or its plural "OSTs" in the
    // table above, means a soundtrack.
    EXPECT_FALSE(C::genreIsInstrumental(u"Post-Punk"_s));
    EXPECT_FALSE(C::genreIsInstrumental(u"Hostage Podcast"_s));
    EXPECT_FALSE(C::genreIsInstrumental(u"Costume Drama Audiobook"_s));
    EXPECT_FALSE(C::genreIsInstrumental(u"Ostrock"_s));  // a genre with words
    for (const QString& genre : {u"Orchestral"_s, u"Soundtracks"_s, u"Instrumentals"_s, u"Film Scores"_s,
                                 u"Neoclassical"_s, u"Lo-Fi Beats"_s, u"BGM集"_s}) {
        EXPECT_TRUE(C::genreIsInstrumental(genre)) << genre.toStdString();
        // An instrumental genre has to count as music too, so the two checks may not drift apart.
        // The table above shows the combined effect: category none, and no automatic
        // transcription.
        EXPECT_TRUE(C::genreIsMusic(genre)) << genre.toStdString();
    }
    EXPECT_TRUE(C::genreIsInstrumental(u"Piano Solo"_s));
    // Case and surrounding blanks do not matter.
    EXPECT_TRUE(C::genreIsInstrumental(u"  KARAOKE "_s));
    EXPECT_FALSE(C::genreIsMusic(u"Pop Culture Podcast"_s));
    // A 10 kB genre is answered and bounded.
    EXPECT_FALSE(C::genreIsMusic(QString(10240, u'x')));
    // A music word at the front is still found when 10240 other characters follow it.
    EXPECT_TRUE(C::genreIsMusic(u"jazz "_s + QString(10240, u'x')));
}

TEST_F(TrackContentClassificationTest, EvidencePodcastsAndTheAudioVerdict) {
    auto plain = track(u"/m/untagged.mp3"_s, {}, u"Track 01"_s);
    // With no genre, no telling title and no hook set, a local file falls back to local audio. The
    // cases below change one input at a time from here.
    EXPECT_EQ(C::subtitleContentCategory(*plain), Cat::localAudio);
    // The audio says music: a song after all; it still qualifies.
    C::setAudioVerdict([](const Track&) { return std::optional<bool>(true); });
    EXPECT_EQ(C::subtitleContentCategory(*plain), Cat::music);
    EXPECT_TRUE(C::qualifiesForAutomaticTranscription(*plain));
    C::setAudioVerdict([](const Track&) { return std::optional<bool>(false); });
    EXPECT_EQ(C::subtitleContentCategory(*plain), Cat::localAudio);
    // Removed before the next hook is set, so that each one is tested alone.
    C::setAudioVerdict({});

    // Evidence is stronger than the audio verdict. Both make the category music, but a verdict of
    // true leaves the track qualified for transcription, while evidence takes that away.
    C::setMusicEvidence([](const Track&) { return true; });
    EXPECT_EQ(C::subtitleContentCategory(*plain), Cat::music);
    EXPECT_FALSE(C::qualifiesForAutomaticTranscription(*plain));
    C::setMusicEvidence({});

    auto episode = track(u"/m/episode.mp3"_s);
    episode->setIsPodcastEpisode(true);
    EXPECT_EQ(C::subtitleContentCategory(*episode), Cat::localPodcast);
    // The choice is kept in the shared settings under the episode's id, and it moves a local
    // episode from plain podcast to listening practice.
    SettingsManager::shared().setPodcastTranscriptionEnabled(true, episode->id());
    EXPECT_EQ(C::subtitleContentCategory(*episode), Cat::listeningPractice);
    // The setting for this id is still on, but an episode that is no longer a local file gets no
    // category.
    episode->setFileURLString(u"https://example.com/e.mp3"_s);
    EXPECT_EQ(C::subtitleContentCategory(*episode), Cat::none);
    // A null id cannot carry a setting, so the answer is no.
    episode->setId(QUuid());
    EXPECT_FALSE(C::isPodcastTranscriptionEnabled(*episode));

    auto library = track(u"/m/a.mp3"_s);
    // The flag outweighs the path: although it looks like a local file, the track is treated as
    // music and both local file checks turn it down.
    library->setIsMusicLibraryTrack(true);
    EXPECT_EQ(C::subtitleContentCategory(*library), Cat::music);
    EXPECT_FALSE(C::isLocalNonVideoFile(*library));
    EXPECT_EQ(C::readableLocalAudioFileAccess(*library), std::nullopt);
}

TEST_F(TrackContentClassificationTest, ReadableAccessWantsARegularFileAndEndsOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"talk.mp3"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte is enough, because access depends on the kind of file and not on whether its
    // content is audio.
    f.write("x");
    f.close();
    auto t = track(file);
    auto access = C::readableLocalAudioFileAccess(*t);
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->url.toLocalFile(), file);
    // A folder exists and can be read, but it is not a regular file.
    auto folder = track(dir.path());
    EXPECT_EQ(C::readableLocalAudioFileAccess(*folder), std::nullopt);
    auto missing = track(dir.filePath(u"gone.mp3"_s));
    EXPECT_EQ(C::readableLocalAudioFileAccess(*missing), std::nullopt);
}

TEST_F(TrackContentClassificationTest, ContinuationAndCoverageOfSavedTranscripts) {
    struct Row {
        QList<TimedSubtitleLine> lines;
        // A partial transcript gives false, even with its last line at 600 of 3600 s.
        bool partial;
        // With recorded coverage the amount of text over the covered time decides. Two short lines
        // over 600 covered seconds are too few and need more; three lines, or the same two over
        // only 100 seconds, do not.
        std::optional<QList<TranscribedRange>> coverage;
        double duration;
        // Without recorded coverage the last line's end counts: 1200 of 1800 s needs more, 1300
        // does not. A single short line needs more even when it ends at 1700. An empty transcript,
        // a NaN duration and a track of only 50 s give false.
        bool needs;
    } rows[] = {
        {lines(1, 1700, u"ten letter"_s), false, std::nullopt, 1800, true},
        {lines(50, 1200), false, std::nullopt, 1800, true},
        {lines(50, 1300), false, std::nullopt, 1800, false},
        {lines(50, 1200), false, std::nullopt, 50, false},
        {lines(50, 600), true, std::nullopt, 3600, false},
        {lines(50, 1780), false, std::nullopt, 1800, false},
        {lines(50, 100), false, std::nullopt, NAN, false},
        {{}, false, std::nullopt, 1800, false},
        {lines(2, 600, u"ab"_s), false, QList<TranscribedRange>{{0, 600}}, 1800, true},
        {lines(3, 600, u"ab"_s), false, QList<TranscribedRange>{{0, 600}}, 1800, false},
        {lines(2, 600, u"ab"_s), false, QList<TranscribedRange>{{0, 100}}, 1800, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(C::transcriptNeedsContinuation(row.lines, row.partial, row.coverage, row.duration), row.needs)
            << row.lines.size() << " lines over " << row.duration;

    // The number of segments has to agree as well as the words: one text against two segments is
    // no match. Case and repeated spaces are ignored, as the next line shows.
    EXPECT_FALSE(C::segmentsMatchTexts({u"Hello  world"_s, u"Good night"_s}, {u"hello world"_s}));
    EXPECT_TRUE(C::segmentsMatchTexts({u"Hello  world"_s, u"Good night"_s}, {u"hello world"_s, u"GOOD NIGHT"_s}));
    EXPECT_FALSE(C::segmentsMatchTexts({}, {u"x"_s}));

    QTemporaryDir dir;
    TranscriptionCoverageStore store(dir.path());
    const QUuid id = QUuid::createUuid();
    // The track's transcription language is looked up under this key, and only coverage recorded
    // for the same language is used. The random id keeps the entry from touching other tracks.
    UserDefaults::standard().setValue(u"trackTranscriptionLanguage."_s + uuidText(id), u"ja"_s);
    const auto saved = lines(10, 300);
    store.replaceCoverage(id, u"en"_s, 0, 900);  // another language: ignored
    // Without coverage in "ja" the saved lines stand in, giving one range from zero to the last
    // line's end at 300.
    EXPECT_EQ(C::transcribedRangesForTrack(id, [&] { return saved; }, store), (QList<TranscribedRange>{{0, 300}}));
    store.replaceCoverage(id, u"ja"_s, 0, 900);
    // Recorded coverage in the right language goes before the lines: 900 and not 300.
    EXPECT_EQ(C::transcribedRangesForTrack(id, [&] { return saved; }, store), (QList<TranscribedRange>{{0, 900}}));
    // An unknown track with an empty loader function yields an empty list, so the function must
    // not be called unchecked.
    EXPECT_EQ(C::transcribedRangesForTrack(QUuid::createUuid(), {}, store), QList<TranscribedRange>{});
    // The range begins at 0 although the first line starts at 29: the silence before it counts as
    // transcribed.
    EXPECT_EQ(C::wholeTrackCoverageFromLines(saved), (QList<TranscribedRange>{{0, 300}}));
}
