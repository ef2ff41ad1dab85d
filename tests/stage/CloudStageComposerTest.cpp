// The cloud composer through the real transport against a loopback event
// stream, with its cache in a temporary folder.
#include "StageTestSupport.h"

#include "ai/AIError.h"
#include "ai/AITestSupport.h"
#include "platform/dispatch/CancellationError.h"
#include "stage/CloudStageComposer.h"
#include "stage/CloudStageComposerError.h"
#include "stage/StageCompositionCoding.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Runs the stage composer over a loopback server that streams chat replies, with its disk cache in
// a folder made for each test. Composers built by the fixture share that folder and nothing else,
// so a later one can be served only by what an earlier one stored. The server's request count
// tells a cache hit from a new request. Tests wait for the cache to become idle before they look
// at its file. The prompt is written out in full here and compared whole, so a change in wording,
// range or order shows up as a failure.
const QString kSystemPrompt = QStringLiteral(
    "You are a stage lighting/VFX director for a music player. Given a song's timed lyrics, design a visual show as "
    "JSON. Respond with ONLY the JSON object, no prose.\n"
    "\n"
    "Schema:\n"
    R"({"styleID": string, "sections": [{"start": sec, "end": sec, "kind": "intro|verse|chorus|bridge|instrumental|outro", "palettePrimary": "#RRGGBB", "paletteSecondary": "#RRGGBB", "intensity": 0-1, "layers": [{"primitive": string, "params": {string: number}}], "accents": [{"time": sec, "kind": "salvo|strobe|wave", "strength": 0-1}]}]})"
    "\n"
    "\n"
    "Available layer primitives (with numeric param ranges):\n"
    "- auroraCurtain(amplitude 0.0-1.0, quiet 0.0-1.0)\n"
    "- particleBurst(gravity 20.0-160.0, rate 0.0-1.0, size 0.5-3.0, sparkCount 8.0-120.0)\n"
    "- particleRain(density 0.0-1.0, speed 0.2-3.0, sway 0.0-1.0)\n"
    "- pulseRings(count 1.0-4.0, expandSpeed 0.2-3.0, width 0.5-4.0)\n"
    "- lightBeams(beamCount 2.0-6.0, brightness 0.0-1.0, swing 0.0-1.0)\n"
    "- luminousText(emphasisBoost 0.0-1.0)\n"
    "\n"
    "Direction rules:\n"
    "- Sections must cover the whole track in order without overlaps.\n"
    "- Express the lyric meaning: palette follows emotion (warm for passion, cold for sorrow), calm verses get "
    "fewer/softer layers, choruses peak.\n"
    "- Use luminousText in vocal sections so the lyrics are part of the show; max 4 layers per section; at most one "
    "auroraCurtain and one luminousText each.\n"
    "- salvo = firework volley (chorus entries, climaxes). strobe sparingly, never closer than 0.4s apart. wave = a "
    "bright sweep for transitions.");

// The first section is careless on purpose: its kinds are in the wrong case, amplitude 3 is above
// the range, "AuroraCurtain" does not match the primitive's spelling, and palette and intensity
// are missing. The second section is tidy. The expectations on the decoded composition follow from
// these details.
const char* kReplyJSON =
    R"({"styleID":"dusk","sections":[{"start":0,"end":30,"kind":"Verse","layers":[{"primitive":"auroraCurtain","params":{"amplitude":3}},{"primitive":"AuroraCurtain"}],"accents":[{"time":5,"kind":"STROBE"}]},{"start":30,"end":60,"kind":"chorus","palettePrimary":"#FF0000","intensity":0.9,"layers":[{"primitive":"lightBeams","params":{"beamCount":4}}]}]})";

// The start times sit at the middle between two tenths to test rounding. 1.25 is exact in binary
// and is printed as 1.2, while 30.05 is stored slightly above its decimal value and is printed as
// 30.1.
QList<TimedSubtitleLine> songLines() {
    return {line(1.25, 4.5, u"First line"_qs), line(30.05, 33, u"Chorus here"_qs)};
}

// Builds the German locale into a private folder, once.
bool useGermanNumbers(QTemporaryDir& dir) {
    const QString target = dir.path() + QStringLiteral("/de_DE.UTF-8");
    // The exit code is checked because localedef or its source files may be absent on the machine,
    // in which case the caller has to stop.
    const int rc = QProcess::execute(QStringLiteral("localedef"),
                                     {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                      QStringLiteral("UTF-8"), target});
    if (rc != 0)
        return false;
    // The C library looks in LOCPATH when setlocale() is called, so the variable must be set
    // first. The folder created above has to carry the same name that is passed to setlocale(),
    // which returns null if it finds nothing.
    qputenv("LOCPATH", dir.path().toUtf8());
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace

class CloudStageComposerTest : public AITest {
protected:
    // The reply travels as one chunk followed by the end marker, which is enough where the test is
    // about the content and not the streaming.
    void serveReply(const QString& reply) {
        serveEvents(server, u"/v1/chat/completions"_qs, {chatDelta(reply), sse("[DONE]")});
    }
    CloudStageComposer composer() {
        return CloudStageComposer(CloudAIConfiguration::makeTransport(), StageCompositionCache(cacheDir.path()));
    }
    // Track, title, lines and duration are fixed, so repeated calls ask for the same cache entry.
    // cachedFile() computes its key from the same track and lines and has to be changed together
    // with this.
    StageComposition compose(CloudStageComposer& c, CancellationToken token = {}) {
        return runTask(c.compose(u"TRACK-1"_qs, u"Title"_qs, u"Artist"_qs, songLines(), 60, token));
    }
    QString cachedFile() const {
        return StageCompositionCache(cacheDir.path()).filePath(CloudStageComposer::cacheKey(u"TRACK-1"_qs, songLines()));
    }
    // Returns null if the call succeeds. Rethrowing a null pointer is undefined behaviour, so
    // check the result where success is possible.
    template <class F>
    std::exception_ptr failureOf(F f) {
        try {
            f();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    QTemporaryDir cacheDir;
};

TEST_F(CloudStageComposerTest, PromptByteForByteInAnyLocale) {
    // The duration 215.9 is cut to 215, not rounded. An empty title still gets its line, while an
    // absent artist gets none.
    const QString user =
        u"Duration: 215s\nTitle: \n\nTimed lyrics:\n[1.2-4.5] First line\n[30.1-33.0] Chorus here"_qs;
    QList<TimedSubtitleLine> lines = {line(1.25, 4.5, u"First line"_qs), line(30.05, 33, u"Chorus here"_qs)};
    // A closure, so that exactly the same comparison runs before and after the locale changes.
    auto check = [&] {
        const ChatMessages m = CloudStageComposer::makeMessages(u""_qs, std::nullopt, lines, 215.9);
        ASSERT_EQ(m.size(), 2);
        EXPECT_EQ(m[0].value(u"role"_qs), u"system");
        EXPECT_EQ(m[0].value(u"content"_qs), kSystemPrompt);
        EXPECT_EQ(m[1].value(u"content"_qs), user);
    };
    check();
    QTemporaryDir locales;
    // Copied into a string because a later setlocale() call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(useGermanNumbers(locales)) << "localedef could not build de_DE.UTF-8";
    char decimal[8];
    std::snprintf(decimal, sizeof decimal, "%.1f", 1.5);
    // Without this proof the second check could pass simply because the decimal comma never took
    // effect.
    EXPECT_STREQ(decimal, "1,5") << "the locale is in force";
    check();
    // The locale belongs to the whole process, so it must be put back before other tests format
    // numbers.
    std::setlocale(LC_ALL, saved.c_str());

    const ChatMessages none = CloudStageComposer::makeMessages(std::nullopt, u"A"_qs, {}, 12);
    EXPECT_EQ(none[1].value(u"content"_qs), u"Duration: 12s\nArtist: A\n\nTimed lyrics:\n(instrumental — no lyrics)");
    // Of the 150 lines, numbered from 0, the prompt carries the first 120, so the last text in it
    // is 119.
    QList<TimedSubtitleLine> many;
    for (int i = 0; i < 150; ++i)
        many.append(line(i, i + 1, QString::number(i)));
    const QString block = CloudStageComposer::makeMessages(std::nullopt, std::nullopt, many, 200)[1].value(u"content"_qs);
    EXPECT_TRUE(block.endsWith(u"] 119"));
    QList<TimedSubtitleLine> first120 = many.mid(0, 120);
    // The key covers the lines beyond the prompt's limit too: the two lists give the same lyric
    // block but different keys.
    EXPECT_NE(CloudStageComposer::cacheKey(u"T"_qs, many), CloudStageComposer::cacheKey(u"T"_qs, first120));
    QList<TimedSubtitleLine> moved = songLines();
    // Moving a line's start by three seconds keeps the key, so a small correction of the timing
    // does not discard a stored show.
    moved[0].start += 3;
    EXPECT_EQ(CloudStageComposer::cacheKey(u"T"_qs, moved), CloudStageComposer::cacheKey(u"T"_qs, songLines()));
    // djb2 of "T" + "v1": nothing else.
    std::uint64_t h = 5381;
    for (char b : QByteArray("Tv1"))
        h = h * 33 + std::uint8_t(b);
    EXPECT_EQ(CloudStageComposer::cacheKey(u"T"_qs, {}), QString::number(qulonglong(h), 16));
}

TEST_F(CloudStageComposerTest, AFencedReplyIsComposedAndCachedThenServedFromDisk) {
    // The object is surrounded by prose and a code fence, so the composer has to find it within
    // the text.
    serveReply(u"Here is the show:\n```json\n"_qs + QString::fromUtf8(kReplyJSON) + u"\n```\nEnjoy!"_qs);
    CloudStageComposer c = composer();
    const StageComposition first = compose(c);
    ASSERT_EQ(server.requestCount(), 1);
    const json::Json body = json::parse(server.requests().first().body);
    EXPECT_EQ(QString::fromStdString(body["messages"][0]["content"].get<std::string>()), kSystemPrompt);
    EXPECT_EQ(body["stream"], true);

    EXPECT_EQ(first.styleID, u"dusk");
    ASSERT_EQ(first.sections.size(), 2);
    const StageCompositionSection& verse = first.sections[0];
    EXPECT_EQ(verse.kind, StageSectionKind::verse);
    // The reply gave no palette and no intensity for this section, so the fallback palette and 0.7
    // appear.
    EXPECT_EQ(verse.palette, StagePalette::fallback());
    EXPECT_EQ(verse.intensity, 0.7);
    ASSERT_EQ(verse.layers.size(), 1) << "AuroraCurtain is not a primitive";
    // The 3 from the reply is limited to the upper end of the primitive's range.
    EXPECT_EQ(verse.layers[0].params.value(u"amplitude"_qs), 1.0);
    // The reply contains no bindings. They are added according to the primitive, one for
    // auroraCurtain and two for lightBeams.
    EXPECT_EQ(verse.layers[0].bindings,
              (QList<StageSignalBinding>{{u"amplitude"_qs, StageSignalSource::bass, 0.4, 2.5}}));
    ASSERT_EQ(verse.accents.size(), 1);
    // "STROBE" is recognised in spite of its case, and the missing strength becomes 0.7.
    EXPECT_EQ(verse.accents[0], (StageAccent{5, StageAccentKind::strobe, 0.7}));
    EXPECT_EQ(first.sections[1].layers[0].bindings.size(), 2);

    // The file is written apart from the composing task, so looking for it without this wait would
    // be a race.
    c.cache().waitUntilIdle();
    ASSERT_TRUE(QFile::exists(cachedFile()));
    // A new composer holds nothing in memory from the first, so an equal result with no second
    // request must have come from the file.
    CloudStageComposer again = composer();
    EXPECT_EQ(compose(again), first);
    EXPECT_EQ(server.requestCount(), 1) << "a cache hit sends nothing";
}

TEST_F(CloudStageComposerTest, BadCacheFilesAreReplacedAndHitsNormalised) {
    serveReply(QString::fromUtf8(kReplyJSON));
    QDir().mkpath(cacheDir.path());
    // This one encodes to well-formed JSON, but a composition without sections cannot be played
    // and must not count as a hit.
    StageComposition empty;
    empty.styleID = u"x"_qs;
    QByteArray huge = stageCompositionJSON(StageComposition::localComposition(songLines(), u"abc"_qs, 60));
    // The padding goes in right after the opening brace, which keeps the JSON valid. More than
    // 1,048,576 bytes of it make size the only reason to refuse the file.
    huge.insert(1, "\"pad\":\"" + QByteArray(1 << 20, 'p') + "\",");
    const QByteArray valid = stageCompositionJSON(StageComposition::localComposition(songLines(), u"abc"_qs, 60));
    QByteArray bigVersion = valid;
    // This number is above the largest signed 64-bit value, 9223372036854775807, but still fits an
    // unsigned one, so it parses as a number and must then be refused as a version.
    bigVersion.replace("\"version\":1", "\"version\":12345678901234567890");
    // The first entry is a file cut in half, and the last is a hundred nested arrays, valid JSON
    // of the wrong shape.
    const QList<QByteArray> bad = {valid.left(valid.size() / 2), stageCompositionJSON(empty), huge, bigVersion,
                                   QByteArray(100, '[') + QByteArray(100, ']')};
    int expectedRequests = 0;
    for (const QByteArray& bytes : bad) {
        QFile file(cachedFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        CloudStageComposer c = composer();
        const StageComposition result = compose(c);
        // Each bad file must cost exactly one new request. The running total is needed because the
        // server keeps counting across the loop.
        EXPECT_EQ(server.requestCount(), ++expectedRequests) << bytes.left(40).toStdString();
        EXPECT_EQ(result.styleID, u"dusk");
        c.cache().waitUntilIdle();
        QFile written(cachedFile());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The bad bytes must be gone: the file now decodes to the composition that was just
        // returned.
        EXPECT_EQ(decodeStageComposition(json::parse(written.readAll())), result);
    }

    // A planted file with a million accents and wild values comes back playable.
    StageComposition planted = StageComposition::localComposition(songLines(), u"abc"_qs, 60);
    // Both values are out of bounds for a track of 60 seconds. The file is otherwise sound, so it
    // should be repaired on reading and not replaced.
    planted.sections[0].intensity = 7;
    planted.sections[0].end = 500;
    // The 20,000 accents are one millisecond apart and fill the first 20 seconds, with a strength
    // far above 1.
    for (int i = 0; i < 20000; ++i)
        planted.sections[0].accents.append({double(i) * 1e-3, StageAccentKind::strobe, 9});
    QFile file(cachedFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(stageCompositionJSON(planted));
    file.close();
    CloudStageComposer c = composer();
    const StageComposition hit = compose(c);
    // An unchanged count shows that the limits below were applied to the stored file and not to a
    // new reply.
    EXPECT_EQ(server.requestCount(), expectedRequests) << "a hit";
    EXPECT_LE(hit.sections[0].accents.size(), StageComposition::kMaxAccents);
    EXPECT_EQ(hit.sections[0].intensity, 1.0);
    EXPECT_LE(hit.sections.last().end, 60.0);
}

TEST_F(CloudStageComposerTest, FailuresCacheNothing) {
    using Kind = CloudStageComposerError::Kind;
    // A missing kind stands for a failure that comes from the transport as an AIError. Otherwise
    // the composer's own error of that kind is expected.
    struct Case {
        const char* name;
        QList<QByteArray> events;
        std::optional<Kind> kind;
    };
    const QString unknownPrimitives =
        uR"({"sections":[{"start":0,"end":30,"kind":"verse","layers":[{"primitive":"glitter"}]}]})"_qs;
    // A reply whose structure cannot be read is an invalid response. One that can be read but
    // leaves nothing to show, because its list is empty or its primitives are unknown, is an empty
    // composition.
    const QList<Case> cases = {
        // A blank stream fails in the transport already; its failure passes unchanged.
        {"blank", {chatDelta(u"  \n "_qs), sse("[DONE]")}, std::nullopt},
        {"no braces", {chatDelta(u"Sorry, I cannot."_qs), sse("[DONE]")}, Kind::invalidResponse},
        {"no sections", {chatDelta(uR"({"styleID":"x"})"_qs), sse("[DONE]")}, Kind::invalidResponse},
        {"section without start", {chatDelta(uR"({"sections":[{"end":3,"kind":"verse"}]})"_qs), sse("[DONE]")}, Kind::invalidResponse},
        {"unknown primitives", {chatDelta(unknownPrimitives), sse("[DONE]")}, Kind::emptyComposition},
        {"empty sections", {chatDelta(uR"({"sections":[]})"_qs), sse("[DONE]")}, Kind::emptyComposition},
    };
    for (const Case& c : cases) {
        serveEvents(server, u"/v1/chat/completions"_qs, c.events);
        CloudStageComposer composerUnderTest = composer();
        const std::exception_ptr error = failureOf([&] { compose(composerUnderTest); });
        ASSERT_TRUE(error) << c.name;
        try {
            std::rethrow_exception(error);
        } catch (const CloudStageComposerError& e) {
            EXPECT_EQ(std::optional(e.kind()), c.kind) << c.name;
        } catch (const AIError& e) {
            EXPECT_FALSE(c.kind) << c.name << ": " << e.localizedDescription().toStdString();
        } catch (...) {
            ADD_FAILURE() << c.name << ": " << errorDescription(error).toStdString();
        }
        // Waiting first makes the check meaningful, since a write still in progress would
        // otherwise be missed.
        composerUnderTest.cache().waitUntilIdle();
        EXPECT_FALSE(QFile::exists(cachedFile())) << c.name;
    }
    // 1,048,576 opening braces with a single closing one must end in the composer's own error,
    // whatever the nesting depth.
    EXPECT_THROW(CloudStageComposer::decodeReply(QString(1 << 20, u'{') + u"}"_qs), CloudStageComposerError);

    // The transport's failure passes unchanged.
    server.on(u"/v1/chat/completions"_qs, HttpResponse{500, {}, "down"});
    CloudStageComposer failing = composer();
    const std::exception_ptr http = failureOf([&] { compose(failing); });
    try {
        std::rethrow_exception(http);
    } catch (const AIError& e) {
        EXPECT_EQ(e.kind(), AIError::Kind::httpStatus);
    } catch (...) {
        ADD_FAILURE() << errorDescription(http).toStdString();
    }

    // Cancelled while the reply streams.
    auto chunks = std::make_shared<PacedChunks>(QList<QByteArray>{chatDelta(u"{"_qs), chatDelta(QString::fromUtf8(kReplyJSON)), sse("[DONE]")}, true);
    server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
    CancellationToken token;
    CloudStageComposer cancelled = composer();
    // Only the lone brace may go out, so the reply is still incomplete when the token is
    // cancelled.
    chunks->release(1);
    std::exception_ptr stopped;
    bool done = false;
    // The lambda is kept in a variable because a coroutine reaches its captures through the lambda
    // object, which must still exist when it resumes.
    auto run = [&]() -> QCoro::Task<> {
        try {
            QCoro::Task<StageComposition> composing =
                cancelled.compose(u"TRACK-1"_qs, u"Title"_qs, u"Artist"_qs, songLines(), 60, token);
            co_await composing;
        } catch (...) {
            stopped = std::current_exception();
        }
        // Set on both paths, after success and after failure, so the wait below ends either way.
        done = true;
    };
    QCoro::Task<> running = run();
    // Cancelling before the request had arrived would test a different case, a composition stopped
    // before it began to stream.
    runEventsUntil([&] { return server.requestCount() > 0; });
    token.cancel();
    // The rest of a perfectly good reply is let through after the cancellation. It must be neither
    // returned nor stored.
    chunks->releaseAll();
    runEventsUntil([&] { return done; });
    EXPECT_THROW(std::rethrow_exception(stopped), CancellationError);
    cancelled.cache().waitUntilIdle();
    EXPECT_FALSE(QFile::exists(cachedFile()));

    // No key: the transport says so.
    removeKey();
    // A good reply is on offer, so the missing key is the only thing that can make this
    // composition fail.
    serveReply(QString::fromUtf8(kReplyJSON));
    CloudStageComposer keyless = composer();
    const std::exception_ptr missing = failureOf([&] { compose(keyless); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(errorDescription(missing).contains(u"API key")) << errorDescription(missing).toStdString();
    EXPECT_FALSE(QFile::exists(cachedFile()));
}
