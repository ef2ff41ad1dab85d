// The DJ's voice: which line and which words are being spoken, on a scripted
// synthesizer and on espeak-ng itself.

#include "dj/DJVoice.h"
#include "platform/speech/EspeakSpeechSynthesizer.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "support/EventLoopWait.h"

#include <glib.h>
#include <QTextBoundaryFinder>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace corvanel {
namespace {

using test::drainEvents;
using test::runEventsUntil;

// Keeps what it is asked; the test plays the synthesizer's thread.
class ScriptedSynthesizer final : public SpeechSynthesizer {
public:
    // Only the pointer is kept; the delegate is not owned.
    void setDelegate(SpeechSynthesizerDelegate* d) override { delegate = d; }
    // Records the utterance and reports nothing back, so each test decides when start, range,
    // finish and cancel arrive.
    void speak(const SpeechUtterance& u) override { utterances.push_back(u); }
    // Only counts. A test that wants the cancel which follows a stop has to send it itself.
    void stopSpeaking() override { ++stops; }

    SpeechSynthesizerDelegate* delegate = nullptr;
    std::vector<SpeechUtterance> utterances;
    int stops = 0;
};

struct VoiceFixture : ::testing::Test {
    VoiceFixture() {
        auto s = std::make_unique<ScriptedSynthesizer>();
        // The plain pointer is taken before ownership moves into the voice, and stays valid as
        // long as the voice lives.
        synth = s.get();
        voice = std::make_unique<DJVoice>(std::move(s));
    }
    // Works because DJVoice has called setDelegate() by the time a test sends its first report.
    SpeechSynthesizerDelegate& d() { return *synth->delegate; }
    ScriptedSynthesizer* synth = nullptr;
    std::unique_ptr<DJVoice> voice;
    const QUuid lineA = QUuid::createUuid();
    const QUuid lineB = QUuid::createUuid();
};

TEST_F(VoiceFixture, StartsQuietAndSetsTheLineBeforeTheEngineStarts) {
    EXPECT_FALSE(voice->isSpeaking());
    EXPECT_FALSE(voice->speakingProgress());
    EXPECT_FALSE(voice->lastSpokenID());
    EXPECT_FALSE(voice->speakingLineID());
    // The serial ties later reports to this line: the synthesizer gets it in the utterance and
    // gives it back with every callback.
    const auto serial = voice->speak(lineA, QStringLiteral("Hello there"), QStringLiteral("en"));
    ASSERT_EQ(synth->utterances.size(), 1u);
    EXPECT_EQ(synth->utterances[0].serial, serial);
    EXPECT_EQ(synth->utterances[0].language, QStringLiteral("en"));
    EXPECT_EQ(voice->speakingLineID(), lineA);
    EXPECT_EQ(voice->lastSpokenID(), lineA);
    // speak() sets the line at once, but isSpeaking waits for the synthesizer to report its start.
    EXPECT_FALSE(voice->isSpeaking());

    // A range reported before the start already finds the line.
    d().synthesizerWillSpeakRange(serial, 0, 5);
    d().synthesizerDidStart(serial);
    // Reports take effect when the main thread's events run, so the state is checked only after
    // draining them.
    drainEvents();
    EXPECT_TRUE(voice->isSpeaking());
    EXPECT_EQ(voice->speakingProgress(), (DJVoice::SpeakingProgress{lineA, 0, 5}));
    // Location and length count from the start of the text: 6 and 5 cover "there" in "Hello
    // there", as 0 and 5 covered "Hello".
    d().synthesizerWillSpeakRange(serial, 6, 5);
    d().synthesizerDidFinish(serial);
    drainEvents();
    EXPECT_FALSE(voice->isSpeaking());
    EXPECT_FALSE(voice->speakingProgress());
    EXPECT_FALSE(voice->speakingLineID());
    EXPECT_EQ(voice->lastSpokenID(), lineA);  // no callback touches it
}

TEST_F(VoiceFixture, ObserversSeeEachChangeInOrder) {
    QStringList seen;
    QObject::connect(voice.get(), &DJVoice::isSpeakingChanged, [&](bool s) { seen << (s ? "speaking" : "quiet"); });
    QObject::connect(voice.get(), &DJVoice::speakingProgressChanged, [&] {
        // The slot reads the voice's state again, so the recorded text also shows that the new
        // value is in place before the signal goes out.
        seen << (voice->speakingProgress() ? QStringLiteral("range%1").arg(voice->speakingProgress()->location)
                                           : QStringLiteral("noRange"));
    });
    QObject::connect(voice.get(), &DJVoice::speakingLineIDChanged,
                     [&] { seen << (voice->speakingLineID() ? "line" : "noLine"); });
    const auto s = voice->speak(lineA, QStringLiteral("one two three"), QStringLiteral("en"));
    // Callbacks from another thread arrive on the main thread in their order.
    std::thread engine([&] {
        d().synthesizerDidStart(s);
        // The three words start at 0, 4 and 8.
        for (std::uint64_t at : {0u, 4u, 8u})
            d().synthesizerWillSpeakRange(s, at, 3);
        d().synthesizerDidFinish(s);
    });
    // The main thread runs no events until the engine thread has ended, so all five reports are
    // waiting together and are then handled in the order they were sent.
    engine.join();
    drainEvents();
    // "line" comes from speak() itself. The single finish report gives the last three entries, in
    // this order: speaking ends first, then the range goes, then the line.
    EXPECT_EQ(seen, (QStringList{"line", "speaking", "range0", "range4", "range8", "quiet", "noRange", "noLine"}));
}

TEST_F(VoiceFixture, ARangeWithoutALineChangesNothing) {
    const auto s = voice->speak(lineA, QStringLiteral("abc"), QStringLiteral("en"));
    d().synthesizerDidStart(s);
    d().synthesizerWillSpeakRange(s, 0, 1);
    d().synthesizerDidCancel(s);
    // Drained here so that the cancel has been handled before the late range is even sent.
    drainEvents();
    // After the cancel, a late range of the same utterance produces no progress.
    d().synthesizerWillSpeakRange(s, 1, 1);
    drainEvents();
    EXPECT_FALSE(voice->speakingProgress());
    EXPECT_FALSE(voice->speakingLineID());
    EXPECT_FALSE(voice->isSpeaking());
}

TEST_F(VoiceFixture, CancelWhileQuietStaysQuiet) {
    voice->stop();
    drainEvents();
    // The stop is passed on even with nothing to say. The scripted synthesizer answers with no
    // cancel, and the voice stays quiet without one.
    EXPECT_EQ(synth->stops, 1);
    EXPECT_FALSE(voice->isSpeaking());
    EXPECT_FALSE(voice->speakingProgress());
    EXPECT_FALSE(voice->speakingLineID());
}

TEST_F(VoiceFixture, AQueuedLineKeepsItsOwnIdentity) {
    // The first line's finish must not erase the second's id, and its ranges
    // must not light the second line.
    const auto a = voice->speak(lineA, QStringLiteral("first line"), QStringLiteral("en"));
    d().synthesizerDidStart(a);
    drainEvents();
    const auto b = voice->speak(lineB, QStringLiteral("second line"), QStringLiteral("en"));
    EXPECT_EQ(voice->speakingLineID(), lineA);  // still speaking the first
    // The two ids part here: lastSpokenID moves to the newest line as soon as it is asked for,
    // while speakingLineID stays with the line being heard.
    EXPECT_EQ(voice->lastSpokenID(), lineB);
    // Range 6 with length 4 is "line" in "first line". All four reports wait in one batch, so the
    // voice must match each to its line by serial and not by what is current when the batch is
    // sent.
    d().synthesizerWillSpeakRange(a, 6, 4);
    d().synthesizerDidFinish(a);
    d().synthesizerDidStart(b);
    d().synthesizerWillSpeakRange(b, 0, 6);
    drainEvents();
    EXPECT_TRUE(voice->isSpeaking());
    EXPECT_EQ(voice->speakingLineID(), lineB);
    EXPECT_EQ(voice->speakingProgress(), (DJVoice::SpeakingProgress{lineB, 0, 6}));
    // A stray late report about the first line changes nothing now.
    d().synthesizerWillSpeakRange(a, 0, 5);
    // The cancel carries the first line's serial, so it must not end the second line, which is
    // still being spoken.
    d().synthesizerDidCancel(a);
    drainEvents();
    EXPECT_EQ(voice->speakingLineID(), lineB);
    EXPECT_EQ(voice->speakingProgress(), (DJVoice::SpeakingProgress{lineB, 0, 6}));
    d().synthesizerDidFinish(b);
    drainEvents();
    EXPECT_FALSE(voice->speakingLineID());
    EXPECT_FALSE(voice->isSpeaking());
}

TEST_F(VoiceFixture, AStopCancelsTheQueuedLinesToo) {
    const auto a = voice->speak(lineA, QStringLiteral("a"), QStringLiteral("en"));
    const auto b = voice->speak(lineB, QStringLiteral("b"), QStringLiteral("en"));
    d().synthesizerDidStart(a);
    // The stop ends the line being spoken and the one still queued; the synthesizer then reports a
    // cancel for each of them.
    voice->stop();
    d().synthesizerDidCancel(a);
    d().synthesizerDidCancel(b);  // queued, never started
    drainEvents();
    EXPECT_FALSE(voice->isSpeaking());
    EXPECT_FALSE(voice->speakingLineID());
    // A new line after the stop is followed as usual.
    const auto c = voice->speak(lineA, QStringLiteral("c"), QStringLiteral("en"));
    // The new line becomes the speaking line at once. Had a or b still been held as unfinished, it
    // would have had to wait its turn, as a queued line does.
    EXPECT_EQ(voice->speakingLineID(), lineA);
    d().synthesizerDidStart(c);
    drainEvents();
    EXPECT_TRUE(voice->isSpeaking());
}

// The length must not change, because ranges counted in the spoken text are used to light words in
// the original one.
TEST(DJVoiceText, ControlCharactersBecomeSpacesOfTheSameLength) {
    const QString text = QStringLiteral("a\x01\x1b[0mb\tc\nd\u0085e");
    const QString out = DJVoice::speakableText(text);
    EXPECT_EQ(out.size(), text.size());
    // The two control characters after "a" become two spaces, and the tab and U+0085 one each. The
    // newline stays, and so do the printable characters after the escape.
    EXPECT_EQ(out, QStringLiteral("a  [0mb c\nd e"));
}

TEST(EspeakRanges, CodePointsBecomeUtf16Ranges) {
    const QString text = QStringLiteral("Play 東京 😀 now");
    // espeak counts characters from 1.
    EXPECT_EQ(EspeakSpeechSynthesizer::utf16Range(text, 1, 4), (std::pair<std::uint64_t, std::uint64_t>{0, 4}));
    // Character 6 is 東, five UTF-16 units from the start, so counting from 1 becomes counting from
    // 0.
    EXPECT_EQ(EspeakSpeechSynthesizer::utf16Range(text, 6, 2), (std::pair<std::uint64_t, std::uint64_t>{5, 2}));
    // The emoji is one character but a surrogate pair in UTF-16, so a length of 1 becomes 2.
    EXPECT_EQ(EspeakSpeechSynthesizer::utf16Range(text, 9, 1), (std::pair<std::uint64_t, std::uint64_t>{8, 2}));
    // Ten characters come before "now", but they fill eleven units because the emoji takes two.
    // Subtracting 1 alone would give 10.
    EXPECT_EQ(EspeakSpeechSynthesizer::utf16Range(text, 11, 3), (std::pair<std::uint64_t, std::uint64_t>{11, 3}));
    // Out of the text: clamped, never past its end.
    EXPECT_EQ(EspeakSpeechSynthesizer::utf16Range(text, 13, 50).first + EspeakSpeechSynthesizer::utf16Range(text, 13, 50).second,
              std::uint64_t(text.size()));
    // A start beyond the text gives an empty range, while a start below 1 is moved to the first
    // character.
    EXPECT_EQ(EspeakSpeechSynthesizer::utf16Range(text, 500, 2).second, 0u);
    EXPECT_EQ(EspeakSpeechSynthesizer::utf16Range(text, -3, 1), (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
}

// espeak-ng for real, its samples at a fake sink.
struct EspeakFixture : ::testing::Test {
    // Without the speech data the tests are skipped and not failed; the voice is then never made.
    void SetUp() override {
        if (!EspeakSpeechSynthesizer::isAvailable())
            GTEST_SKIP() << "espeak-ng data missing";
        // With sync=true the sink takes its buffers at their playback time. Otherwise a long line
        // could be through before a test stops it.
        auto s = std::make_unique<EspeakSpeechSynthesizer>(QStringLiteral("fakesink sync=true"));
        // The observer is set while the synthesizer is still at hand, before it moves into the
        // voice. It can be called from another thread than the test's, hence the lock around
        // buffers.
        s->setSinkObserver([this](double at) {
            std::lock_guard lock(mutex);
            buffers.push_back(at);
        });
        synth = s.get();
        voice = std::make_unique<DJVoice>(std::move(s));
        QObject::connect(voice.get(), &DJVoice::isSpeakingChanged,
                         [this](bool s) { events << (s ? QStringLiteral("start") : QStringLiteral("end")); });
        // The signal also comes when the progress is cleared; only real ranges are recorded.
        QObject::connect(voice.get(), &DJVoice::speakingProgressChanged, [this] {
            if (auto p = voice->speakingProgress())
                ranges.push_back(*p), events << QStringLiteral("range");
        });
    }
    int bufferCount() {
        std::lock_guard lock(mutex);
        return int(buffers.size());
    }
    // Each range covers whole words: its ends are word boundaries of the text.
    void expectWholeWords(const QString& text) {
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(ranges.empty());
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
        for (const auto& r : ranges) {
            ASSERT_LE(r.location + r.length, std::uint64_t(text.size()));
            // Also needed by front() and back() below, which require a piece that is not empty.
            ASSERT_GT(r.length, 0u);
            const QString piece = text.mid(qsizetype(r.location), qsizetype(r.length));
            // A piece that starts with a low surrogate or ends with a high one would have cut an
            // emoji in half.
            EXPECT_FALSE(piece.front().isLowSurrogate()) << piece.toStdString();
            EXPECT_FALSE(piece.back().isHighSurrogate()) << piece.toStdString();
            // The boundary finder counts in UTF-16 units, as the ranges do, so the positions can
            // be used as they are.
            words.setPosition(qsizetype(r.location));
            EXPECT_TRUE(words.isAtBoundary()) << piece.toStdString();
            words.setPosition(qsizetype(r.location + r.length));
            EXPECT_TRUE(words.isAtBoundary()) << piece.toStdString();
        }
    }
    std::mutex mutex;
    std::vector<double> buffers;
    QStringList events;
    std::vector<DJVoice::SpeakingProgress> ranges;
    EspeakSpeechSynthesizer* synth = nullptr;
    // Declared last and therefore destroyed first, while the mutex, the buffers and the lists that
    // its callbacks write to still exist.
    std::unique_ptr<DJVoice> voice;
};

TEST_F(EspeakFixture, AnEnglishLineStartsLightsWholeWordsAndFinishes) {
    const QString text = QStringLiteral("Here is a calm track for your evening.");
    const QUuid line = QUuid::createUuid();
    voice->speak(line, text, QStringLiteral("en"));
    ASSERT_TRUE(runEventsUntil([&] { return events.contains(QStringLiteral("end")); }));
    EXPECT_EQ(events.first(), QStringLiteral("start"));
    // Nothing may follow the end, so no range lights up after the voice has gone quiet.
    EXPECT_EQ(events.last(), QStringLiteral("end"));
    // The sentence has eight words, but the number of ranges need not match them one for one, so
    // six are enough.
    EXPECT_GE(ranges.size(), 6u);
    for (const auto& r : ranges)
        EXPECT_EQ(r.lineID, line);
    // Words are lit in reading order.
    for (std::size_t i = 1; i < ranges.size(); ++i)
        EXPECT_GE(ranges[i].location, ranges[i - 1].location);
    expectWholeWords(text);
    EXPECT_GT(bufferCount(), 0);
    EXPECT_FALSE(voice->speakingLineID());
}

TEST_F(EspeakFixture, CjkAndEmojiGiveUtf16Ranges) {
    const QString text = QStringLiteral("Next up 東京 music 😀 tonight");
    voice->speak(QUuid::createUuid(), text, QStringLiteral("en"));
    ASSERT_TRUE(runEventsUntil([&] { return events.contains(QStringLiteral("end")); }));
    // Finds offsets that were not converted. "tonight" starts at unit 20 but is only 19 characters
    // in; a range of 19 and 7 would end at 26, one short of the word's end.
    expectWholeWords(text);
    bool sawAfterEmoji = false;
    // indexOf() counts in UTF-16 units too, so it can be compared with the locations directly.
    const std::uint64_t emojiAt = std::uint64_t(text.indexOf(QStringLiteral("😀")));
    for (const auto& r : ranges)
        sawAfterEmoji |= r.location >= emojiAt;
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().location, 0u);
    EXPECT_TRUE(sawAfterEmoji);
}

TEST_F(EspeakFixture, CancelMidLineIsQuietSoon) {
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("This is a long line that keeps going. ");
    voice->speak(QUuid::createUuid(), text, QStringLiteral("en"));
    // Three ranges show that speech is well under way, with most of the forty sentences still to
    // come.
    ASSERT_TRUE(runEventsUntil([&] { return ranges.size() >= 3; }));
    voice->stop();
    ASSERT_TRUE(runEventsUntil([&] { return events.contains(QStringLiteral("end")); }));
    // Counted after the end was reported, so buffers played before the cancel took hold are not
    // held against it.
    const int atStop = bufferCount();
    // Once the cancel was reported nothing more reaches the sink but the one
    // buffer that may have been on its way through the pipeline.
    runEventsUntil([] { return false; }, 300);
    // The predicate of the wait above is never true, so it runs its full time and gives stray
    // buffers the chance to show up.
    EXPECT_LE(bufferCount() - atStop, 1);
    EXPECT_FALSE(voice->isSpeaking());
    EXPECT_FALSE(voice->speakingLineID());
    // The voice speaks again afterwards.
    events.clear();
    // The events were cleared first, so the "end" awaited next belongs to this line and not to the
    // cancelled one.
    voice->speak(QUuid::createUuid(), QStringLiteral("Back again."), QStringLiteral("en"));
    ASSERT_TRUE(runEventsUntil([&] { return events.contains(QStringLiteral("end")); }));
    EXPECT_GT(bufferCount(), atStop);
}

TEST_F(EspeakFixture, HostileTextEndsCleanly) {
    // Control characters, markup-like text, a very long line: spoken or cancelled, never hung.
    QString controls;
    // Covers every character below the space except zero.
    for (int c = 1; c < 32; ++c)
        controls += QChar(c);
    // The language tag is a made-up one: the line still has to come to an end.
    voice->speak(QUuid::createUuid(), controls + QStringLiteral("<speak>ok</speak>"), QStringLiteral("xx-YY"));
    ASSERT_TRUE(runEventsUntil([&] { return events.count(QStringLiteral("end")) == 1; }));
    // 100,000 characters, far more than is played before the stop.
    voice->speak(QUuid::createUuid(), QStringLiteral("word ").repeated(20000), QStringLiteral("en"));
    // The events are never cleared in this test, so the counts add up: this is the second start.
    // Waiting for it makes the stop hit a line that is being spoken.
    ASSERT_TRUE(runEventsUntil([&] { return events.count(QStringLiteral("start")) == 2; }));
    voice->stop();
    ASSERT_TRUE(runEventsUntil([&] { return events.count(QStringLiteral("end")) == 2; }));
    voice->speak(QUuid::createUuid(), QString(), QStringLiteral("en"));
    // An empty line may end in two ways: it starts and ends like the others, or it never starts
    // and its line id is simply gone. Either way nothing may stay pending.
    ASSERT_TRUE(runEventsUntil([&] { return events.count(QStringLiteral("end")) == 3 || !voice->speakingLineID(); }));
}

}  // namespace
}  // namespace corvanel
