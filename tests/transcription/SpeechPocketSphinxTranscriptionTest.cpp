// Half a minute of espeak-ng speech transcribed end to end by PocketSphinx,
// cut into short chunks so that two chunks and their overlap are crossed.
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/speech/SherpaOnnxRuntime.h"
#include "platform/speech/SpeechActivityDetector.h"
#include "support/AudioFixtures.h"
#include "support/AwaitTask.h"
#include "transcription/AudioChunkFiles.h"
#include "transcription/OnDeviceTranscriber.h"
#include "transcription/RecognitionResultShaping.h"
#include "transcription/TranscriptionError.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// The length of this text matters: spoken, it has to last between 20 and 30.5 s or the duration
// checks in the test stop it. Reword it only with that range in mind.
const char* kText =
    "Every morning the baker opens the small shop at the corner of the market street. "
    "She bakes fresh bread, sweet rolls and a dark rye loaf that people queue for. "
    "The children stop by on their way to school and buy a warm pastry with the coins in their pockets. "
    "At noon the street grows quiet and the baker sits in the sun with a cup of coffee. "
    "In the afternoon the old men play cards at the table by the window and talk about the weather. "
    "When the evening comes she counts the money, cleans the ovens and writes the orders for the next day. ";

}  // namespace

TEST(SpeechPocketSphinxTranscription, HalfAMinuteOfSpeechInTwoChunksEndToEnd) {
    QTemporaryDir temp;
    // The status is static and shared by the tests of this process, so the last line of the test
    // puts notDetermined back.
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    const QString clip = temp.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(test::writeSpeechFile(clip, QString::fromLatin1(kText)));
    const double duration = AudioChunkFiles::audioDuration(clip);
    // Two chunks overlapping at 14.5 to 16 s.
    OnDeviceTranscriber::Chunking chunking;
    chunking.singlePassLimit = 15;
    chunking.length = 16;
    chunking.overlap = 1.5;
    // The second chunk starts at 16 - 1.5 = 14.5 s and reaches 30.5 s at most. A longer clip would
    // need a third chunk and upset the counts of two below, and a clip under 20 s would not cover
    // the 12 to 20 s span recognised later.
    ASSERT_GT(duration, 20.0);
    ASSERT_LT(duration, 30.5);

    auto withDetector = std::make_shared<PocketSphinxEngine>();
    withDetector->setActivityDetector(SpeechActivityDetector::load(
        SherpaOnnxRuntime::load(SherpaOnnxRuntime::defaultFolder()), SpeechActivityDetector::defaultModelPath()));
    auto plain = std::make_shared<PocketSphinxEngine>();
    // The same expectations hold with and without the activity detector, so they stay loose enough
    // for both engines.
    for (const auto& engine : {withDetector, plain}) {
        // Both chunks at once at normal priority: the test stays short on a busy machine.
        OnDeviceTranscriber transcriber(TranscriptionEffort::elevated, {engine}, 2);
        transcriber.setTemporaryFolder(temp.path());
        transcriber.setChunking(chunking);
        // Counts the incremental callbacks, one for each of the two chunks. The callback holds a
        // reference to it, so the task has to finish within this round of the loop.
        int partials = 0;
        auto result = test::finish(transcriber.transcribeIncremental(clip, QStringLiteral("en"), 0, std::nullopt,
                                                                     [&](const auto&) { ++partials; }));
        ASSERT_TRUE(result.value.has_value());
        const auto& segments = result.value->segments;
        ASSERT_GE(segments.size(), 3);
        EXPECT_EQ(partials, 2);
        double previous = 0;
        QStringList words;
        for (const TimedSegment& s : segments) {
            // Only the starts have to be in order. A segment may begin before the one ahead of it
            // has ended.
            EXPECT_GE(s.start, previous);
            EXPECT_LT(s.start, s.end);
            EXPECT_LE(s.end, duration + 1e-6);
            // PocketSphinx writes silence and sentence marks as <sil> or <s>, noises in square
            // brackets and alternative pronunciations as word(2). None of these may reach the text
            // shown to a user.
            EXPECT_FALSE(s.text.contains(QLatin1Char('<')) || s.text.contains(QLatin1Char('[')) ||
                         s.text.contains(QStringLiteral("(2)")))
                << s.text.toStdString();
            previous = s.start;
            words << s.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        // A low floor for a text of about a hundred words: the test asks for a plausible
        // transcript, not an exact one.
        EXPECT_GE(words.size(), 20);
        // Has to stop the test on a mismatch, because last() on an empty list is not allowed.
        ASSERT_EQ(result.value->coveredSpans.size(), 2);
        EXPECT_NEAR(result.value->coveredSpans.last().second, duration, 0.01);
        // The chunk files were written below this folder, and their directories have to be gone
        // once the task has finished.
        EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral("CorvanelTranscription-*")}, QDir::Dirs).isEmpty());
    }

    // Around the overlap no word is kept twice: the pieces of both chunks
    // de-duplicate to what the engine hears once.
    PocketSphinxEngine& engine = *plain;
    SpeechRecognitionRequest request;
    request.path = clip;
    request.locale = QStringLiteral("en-US");
    request.spanStart = 12;
    request.spanEnd = 20;
    const auto once = engine.recognize(request);
    // The same request is narrowed to 12 to 16 s and then moved to 14.5 to 20 s, so both results
    // contain the words spoken between 14.5 and 16 s.
    request.spanEnd = 16;
    auto firstChunk = engine.recognize(request);
    request.spanStart = 14.5;
    request.spanEnd = 20;
    const auto secondChunk = engine.recognize(request);
    firstChunk.insert(firstChunk.end(), secondChunk.begin(), secondChunk.end());
    const auto kept = shaping::deduplicateRawSegments(firstChunk);
    // Compares neighbours only. The same word at 15.0 and 15.2 s fails, while at 15.0 and 15.3 s
    // it passes as spoken twice.
    for (std::size_t i = 1; i < kept.size(); ++i)
        EXPECT_FALSE(kept[i].text == kept[i - 1].text && kept[i].timestamp - kept[i - 1].timestamp < 0.25)
            << kept[i].text.toStdString() << " at " << kept[i].timestamp;

    // Silence: no speech. Japanese: no recogniser, at once.
    const QString silence = temp.filePath(QStringLiteral("silence.wav"));
    test::ToneSpec quiet;
    quiet.wave = QStringLiteral("silence");
    quiet.sampleRate = 16000;
    quiet.channels = 1;
    quiet.frames = 16000 * 5;
    ASSERT_TRUE(test::writeAudioFile(silence, quiet));
    OnDeviceTranscriber transcriber(TranscriptionEffort::elevated, {plain}, 2);
    auto silent = test::finish(transcriber.transcribeIncremental(silence, QStringLiteral("en-US"), 0, std::nullopt, nullptr));
    ASSERT_TRUE(silent.errorAs<TranscriptionError>().has_value());
    EXPECT_EQ(silent.errorAs<TranscriptionError>()->kind(), TranscriptionError::Kind::noSpeechRecognized);
    // This clip does contain speech, so the language alone leads to the error, and its kind must
    // differ from the one for silence.
    auto japanese = test::finish(transcriber.transcribeIncremental(clip, QStringLiteral("ja"), 0, std::nullopt, nullptr));
    ASSERT_TRUE(japanese.errorAs<TranscriptionError>().has_value());
    EXPECT_EQ(japanese.errorAs<TranscriptionError>()->kind(), TranscriptionError::Kind::recognizerUnavailable);
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
}
