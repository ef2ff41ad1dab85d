// Lines of a spoken lesson as the recognizer hears it: no sentence marks, a
// word at a time. Every line stays short enough to loop and explain, keeps the
// words in the order they were said and follows the audio's time.
#include "platform/speech/SpeechAuthorization.h"
#include "support/AudioFixtures.h"
#include "support/AwaitTask.h"
#include "support/ScriptedSpeechEngine.h"
#include "transcription/OnDeviceTranscriber.h"
#include "transcription/RecognitionResultShaping.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// A line holds a sentence of at most twelve words or a group of ten.
constexpr qsizetype kMostWords = 12;
// Twelve recognised words with the pauses a sentence may hold.
constexpr double kLongestLineSeconds = 10.0;

struct Recording {
    double duration = 0;
    QHash<QString, std::vector<SpeechPiece>> chunks;  // by chunk file name
};

Recording readRecording(const QString& path) {
    Recording out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QString chunk;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (line.startsWith(QLatin1Char('#')) || fields.size() < 2)
            continue;
        if (fields[0] == QStringLiteral("duration"))
            out.duration = fields[1].toDouble();
        else if (fields[0] == QStringLiteral("chunk"))
            chunk = fields[1];
        else if (fields.size() == 3)
            out.chunks[chunk].push_back({fields[0].toDouble(), fields[1].toDouble(), fields[2]});
    }
    return out;
}

QStringList wordsOf(const QString& text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// Each line's size, its place after the line before, and the words of all
// lines: those the recognizer heard, in their order.
void expectLoopableLines(const QList<TimedSegment>& lines, const QStringList& heard, double duration,
                         const char* what) {
    SCOPED_TRACE(what);
    EXPECT_GE(lines.size(), 2);
    QStringList words;
    double previousEnd = 0;
    for (const TimedSegment& line : lines) {
        const qsizetype count = wordsOf(line.text).size();
        EXPECT_GE(count, 1);
        EXPECT_LE(count, kMostWords) << line.start << "-" << line.end << ": " << line.text.toStdString();
        EXPECT_LT(line.start, line.end) << line.text.toStdString();
        EXPECT_LE(line.end - line.start, kLongestLineSeconds)
            << line.start << "-" << line.end << ": " << line.text.toStdString();
        EXPECT_GE(line.start, previousEnd - 1e-9) << line.text.toStdString();
        EXPECT_LE(line.end, duration + 1e-6);
        previousEnd = line.end;
        words << wordsOf(line.text);
    }
    EXPECT_EQ(words, heard);
}

}  // namespace

TEST(RecognizedLessonLines, EveryLineOfTheRecognizedLessonIsLoopable) {
    const Recording recording =
        readRecording(QStringLiteral(KAVIO_TRANSCRIPTION_FIXTURES "/spoken-lesson-recognition.txt"));
    ASSERT_GT(recording.duration, 140.0);
    ASSERT_EQ(recording.chunks.size(), 4);

    // The words in file time, once each, as the transcriber merges its chunks:
    // after the first chunk, the first two, ... and all four.
    std::vector<SpeechPiece> all;
    QList<QStringList> heardSoFar;
    for (int index = 0; index < 4; ++index) {
        const auto moved = shaping::offsetRawSegments(
            recording.chunks.value(QStringLiteral("chunk-%1.wav").arg(index)),
            index * (OnDeviceTranscriber::kChunkLength - OnDeviceTranscriber::kChunkOverlap), recording.duration);
        all.insert(all.end(), moved.begin(), moved.end());
        QStringList heard;
        for (const SpeechPiece& piece : shaping::deduplicateRawSegments(all))
            heard << piece.text;
        heardSoFar << heard;
    }
    const QStringList heard = heardSoFar.last();
    ASSERT_GT(heard.size(), 350);

    // The lesson's length in silence: the transcriber plans its chunks from
    // the file, and the engine answers each chunk with what was heard there.
    QTemporaryDir temp;
    const QString lesson = temp.filePath(QStringLiteral("lesson.wav"));
    test::ToneSpec silence;
    silence.wave = QStringLiteral("silence");
    silence.sampleRate = 16000;
    silence.channels = 1;
    silence.frames = std::int64_t(recording.duration * silence.sampleRate);
    ASSERT_TRUE(test::writeAudioFile(lesson, silence));
    auto engine = std::make_shared<test::ScriptedSpeechEngine>(
        QStringList{QStringLiteral("en-US")},
        [&recording](const SpeechRecognitionRequest&, const test::ScriptedSpeechEngine::Call& call) {
            return recording.chunks.value(call.fileName);
        });

    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    OnDeviceTranscriber transcriber(TranscriptionEffort::elevated, {engine}, 2);
    transcriber.setTemporaryFolder(temp.path());
    QList<QList<TimedSegment>> partials;
    auto result = test::finish(transcriber.transcribeIncremental(
        lesson, QStringLiteral("en"), 0, 600.0, [&](const QList<TimedSegment>& list) { partials << list; }));
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
    ASSERT_TRUE(result.value.has_value());
    EXPECT_EQ(engine->calls().size(), 4u);

    const QList<TimedSegment>& lines = result.value->segments;
    expectLoopableLines(lines, heard, recording.duration, "final lines");
    // Lines start where their first word does: the recognizer's own times.
    EXPECT_NEAR(lines.first().start, 0.62, 1e-6);
    EXPECT_GE(lines.last().end, 145.0);
    ASSERT_EQ(partials.size(), 4);
    for (qsizetype i = 0; i < partials.size(); ++i)
        expectLoopableLines(partials[i], heardSoFar[i], recording.duration, "lines shown while chunks arrive");
}

// Long sentences are cut as timed text splitting cuts text, each part on the
// times of its own words; a piece of several words shares its time by letters.
TEST(RecognizedLessonLines, LongSentencesAreCutOnTheirWordsTimes) {
    auto singleWords = [](int count, double step, const QString& last = {}) {
        std::vector<SpeechPiece> out;
        for (int i = 0; i < count; ++i)
            out.push_back(
                {i * step, step - 0.1, i + 1 == count && !last.isEmpty() ? last : QStringLiteral("w%1").arg(i)});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<SpeechPiece> pieces;
        std::vector<std::tuple<double, double, int>> lines;  // start, end, words
    };
    const std::vector<Case> cases{
        {"25 words without marks or pauses: 10, 10 and 5",
         singleWords(25, 0.5),
         {{0, 4.9, 10}, {5, 9.9, 10}, {10, 12.4, 5}}},
        {"12 words stay one line", singleWords(12, 0.5), {{0, 5.9, 12}}},
        {"13 words up to a mark: 10 and 3", singleWords(13, 0.5, QStringLiteral("end.")), {{0, 4.9, 10}, {5, 6.4, 3}}},
        {"phrases of three words: the cut falls inside a phrase",
         {{0, 3, QStringLiteral("aa bb cc")},
          {3, 3, QStringLiteral("dd ee ff")},
          {6, 3, QStringLiteral("gg hh ii")},
          {9, 3, QStringLiteral("jj kk ll")},
          {12, 3, QStringLiteral("mm nn oo")}},
         {{0, 10, 10}, {10, 15, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TimedSegment> lines = shaping::groupRawSegmentsIntoLines(c.pieces);
        ASSERT_EQ(lines.size(), qsizetype(c.lines.size()));
        QStringList words;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].start, std::get<0>(c.lines[std::size_t(i)]), 1e-9) << i;
            EXPECT_NEAR(lines[i].end, std::get<1>(c.lines[std::size_t(i)]), 1e-9) << i;
            EXPECT_EQ(wordsOf(lines[i].text).size(), std::get<2>(c.lines[std::size_t(i)])) << i;
            words << wordsOf(lines[i].text);
        }
        QStringList said;
        for (const SpeechPiece& p : c.pieces)
            said << wordsOf(p.text);
        EXPECT_EQ(words, said);
        // The shaping uses these lines whenever the word times are usable.
        const QList<TimedSegment> shaped = shaping::makeTimedSegments(c.pieces, 60, nullptr);
        if (lines.size() >= 2) {
            ASSERT_EQ(shaped.size(), lines.size());
            for (qsizetype i = 0; i < lines.size(); ++i)
                EXPECT_EQ(shaped[i].text, lines[i].text);
        }
    }
}
