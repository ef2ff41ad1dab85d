// The DJ's records as files: exact bytes, round trips, and what does not read.

#include "dj/DJEpisodeRecord.h"
#include "dj/DJFeedback.h"
#include "dj/DJNarrationLine.h"
#include "dj/DJPlanTrack.h"
#include "dj/DJRecordCoding.h"
#include "dj/DJSessionConfig.h"
#include "dj/DJSessionSnapshot.h"
#include "dj/DJWorkContext.h"

#include <QSet>
#include <QTimeZone>
#include <functional>
#include <limits>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

// Pins down the JSON form of the DJ's records: the exact bytes encoded() writes, what decoded()
// accepts, and which error answers input it rejects. The tests share a fixed track id, a date
// builder and one fully filled episode. That episode is compared with its golden text, sent
// through a round trip, and edited by text replacement to produce broken input, so its values, the
// golden text and the replacements have to change together. Equality of the records carries most
// checks, and for that reason it gets a test of its own.
const QUuid kTrack = QUuid(QStringLiteral("{0f3b5c2a-1234-4abc-8def-0123456789ab}"));

// Hour 4 and second 8 are fixed, and only minute and milliseconds vary: at(45, 7) is written as
// 2026-12-15T04:45:08.007Z. UTC is named explicitly so the text does not depend on the machine's
// time zone.
QDateTime at(int minute, int ms) {
    return QDateTime(QDate(2026, 12, 15), QTime(4, minute, 8, ms), QTimeZone::utc());
}

// Covers both forms of a track entry: one with an artist and completed, one without an artist and
// not completed. Both use the same id, so repeated tracks have to survive as separate entries, in
// order.
DJEpisodeRecord fullEpisode() {
    DJEpisodeRecord r;
    r.episodeNumber = 42;
    r.date = at(40, 123);
    r.intent = DJIntent::lateNight;
    r.prompt = QStringLiteral("soft piano");
    r.duration = 1830.5;
    r.tracks = {DJEpisodeTrackEntry{kTrack, QStringLiteral("Nocturne"), QStringLiteral("Ada"), QStringLiteral("calm"),
                                    at(41, 0), true},
                DJEpisodeTrackEntry{kTrack, QStringLiteral("Étude"), std::nullopt, QStringLiteral("slow"), at(45, 7),
                                    false}};
    r.narrations = {DJEpisodeNarrationEntry{QStringLiteral("Good evening."), at(40, 500), QStringLiteral("intro")}};
    r.userTurns = {DJEpisodeUserTurnEntry{QStringLiteral("quieter please"), at(42, 1)}};
    r.tasteUpdates = {QStringLiteral("likes solo piano")};
    return r;
}

TEST(DJRecords, GoldenBytes) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* golden;
    };
    // Only the required fields are set. Optionals without a value leave their keys out altogether
    // instead of writing null.
    DJSessionSnapshot minimal;
    minimal.state = DJSessionState::idle;
    minimal.workContext = DJWorkContext::none;
    minimal.upcomingCount = 0;
    // Positional initialisation follows the field order of the struct: intent and prompt come
    // before workContext, and elapsed before upcomingCount.
    DJSessionSnapshot full{DJSessionState::active, DJIntent::rediscover, QStringLiteral("old favourites"),
                           DJWorkContext::compileWait, 12.5, 3, DJPlannerSource::cloudAI,
                           QStringLiteral("topped up")};
    // Unlike absent optionals, empty lists, an empty prompt and a zero duration are still written,
    // as [], "" and 0.0.
    DJEpisodeRecord empty;
    empty.episodeNumber = 7;
    empty.date = at(40, 123);
    empty.intent = DJIntent::custom;
    // Bytes are compared, so key order and number form count too. A duration of 60 becomes 60.0,
    // because the field is a floating-point number, and the id given in lower case with braces
    // comes out in upper case without them.
    const Case cases[] = {
        {"config", DJSessionConfig{DJIntent::deepWork, QStringLiteral("focus"), 2, 5}.encoded(),
         R"({"intent":"deepWork","prompt":"focus","tailThreshold":2,"topUpBatch":5})"},
        {"snapshot.minimal", minimal.encoded(), R"({"state":"idle","workContext":"none","upcomingCount":0})"},
        {"snapshot.full", full.encoded(),
         R"({"state":"active","intent":"rediscover","prompt":"old favourites","workContext":"compileWait","elapsed":12.5,"upcomingCount":3,"plannerSource":"cloudAI","lastDecision":"topped up"})"},
        {"plan", DJPlanTrack{kTrack, QStringLiteral("Song"), QStringLiteral("Band"), 215.5, QStringLiteral("calm")}.encoded(),
         R"({"id":"0F3B5C2A-1234-4ABC-8DEF-0123456789AB","title":"Song","artist":"Band","duration":215.5,"reason":"calm"})"},
        {"plan.noArtist", DJPlanTrack{kTrack, QStringLiteral("Song"), std::nullopt, 60, QStringLiteral("r")}.encoded(),
         R"({"id":"0F3B5C2A-1234-4ABC-8DEF-0123456789AB","title":"Song","duration":60.0,"reason":"r"})"},
        {"episode.empty", empty.encoded(),
         R"({"episodeNumber":7,"date":"2026-12-15T04:40:08.123Z","intent":"custom","prompt":"","duration":0.0,"tracks":[],"narrations":[],"userTurns":[],"tasteUpdates":[]})"},
        {"episode.full", fullEpisode().encoded(),
         R"({"episodeNumber":42,"date":"2026-12-15T04:40:08.123Z","intent":"lateNight","prompt":"soft piano","duration":1830.5,)"
         R"("tracks":[{"id":"0F3B5C2A-1234-4ABC-8DEF-0123456789AB","title":"Nocturne","artist":"Ada","reason":"calm","playedAt":"2026-12-15T04:41:08.000Z","completed":true},)"
         R"({"id":"0F3B5C2A-1234-4ABC-8DEF-0123456789AB","title":"Étude","reason":"slow","playedAt":"2026-12-15T04:45:08.007Z","completed":false}],)"
         R"("narrations":[{"text":"Good evening.","at":"2026-12-15T04:40:08.500Z","kind":"intro"}],)"
         R"("userTurns":[{"text":"quieter please","at":"2026-12-15T04:42:08.001Z"}],"tasteUpdates":["likes solo piano"]})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes.toStdString(), std::string(c.golden)) << c.name;
}

TEST(DJRecords, RoundTrips) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. It survives only
    // if integers never pass through floating point. The negative threshold shows that no range is
    // enforced.
    const DJSessionConfig config{DJIntent::podcastFocus, QStringLiteral("日本語 🎧"), -1, 9007199254740993LL};
    EXPECT_EQ(DJSessionConfig::decoded(config.encoded()), config);
    // Intent is absent while prompt is present but empty; the two must still be told apart after
    // reading back.
    const DJSessionSnapshot snapshot{DJSessionState::paused, std::nullopt, QString(), DJWorkContext::meeting,
                                     std::nullopt, 0, DJPlannerSource::local, std::nullopt};
    EXPECT_EQ(DJSessionSnapshot::decoded(snapshot.encoded()), snapshot);
    // A null QString equals an empty one, so it does not matter which of the two the reader
    // produces for "".
    const DJPlanTrack plan{kTrack, QStringLiteral("T"), QString(), 0.25, QString()};
    EXPECT_EQ(DJPlanTrack::decoded(plan.encoded()), plan);
    EXPECT_EQ(DJEpisodeRecord::decoded(fullEpisode().encoded()), fullEpisode());

    // Optional keys with nulls read as absent; unknown keys are ignored; UUIDs in either case.
    const auto nulls = DJSessionSnapshot::decoded(
        R"({"state":"idle","intent":null,"prompt":null,"workContext":"none","elapsed":null,"upcomingCount":0,"plannerSource":null,"lastDecision":null,"extra":[1,{"x":2}]})");
    // A default snapshot already means idle, no work context and nothing upcoming, which is just
    // what the text above says once its nulls and the unknown key are dropped.
    DJSessionSnapshot minimal;
    EXPECT_EQ(nulls, minimal);
    EXPECT_EQ(DJSessionConfig::decoded(R"({"intent":"custom","prompt":"","tailThreshold":1,"topUpBatch":2,"more":true})"),
              (DJSessionConfig{DJIntent::custom, QString(), 1, 2}));
    EXPECT_EQ(DJPlanTrack::decoded(R"({"id":"0f3b5c2a-1234-4abc-8def-0123456789ab","title":"Song","duration":1,"reason":""})").id,
              kTrack);
    // Exact integers written as 3.0 are still integers.
    EXPECT_EQ(DJSessionConfig::decoded(R"({"intent":"reset","prompt":"","tailThreshold":3.0,"topUpBatch":-9223372036854775808})")
                  .topUpBatch,
              std::numeric_limits<qint64>::min());
}

TEST(DJRecords, ValueRules) {
    // Absent and empty differ; every field counts.
    DJPlanTrack a{kTrack, QStringLiteral("T"), std::nullopt, 1, QStringLiteral("x")};
    // Each comparison starts from an equal copy and changes one field, so a difference can only
    // come from that field.
    DJPlanTrack b = a;
    b.reason = QStringLiteral("y");
    EXPECT_NE(a, b);
    b = a;
    // Now the artist is present but empty, which is not the same as having none.
    b.artist = QString();
    EXPECT_NE(a, b);
    DJSessionSnapshot s1, s2;
    s2.prompt = QString();
    EXPECT_NE(s1, s2);

    auto record = fullEpisode();
    auto changed = record;
    // The change sits inside a nested entry, so comparing the lists by length would miss it.
    changed.tracks[0].completed = false;
    EXPECT_NE(changed, record);
    changed = record;
    // Appending a copy of an entry already there has to count as well: the list is not treated as
    // a set.
    changed.tracks.append(record.tracks[0]);
    EXPECT_NE(changed, record);
    // The episode number serves as the record's id.
    EXPECT_EQ(changed.id(), 42);

    // An entry without artist drops the key; an empty one keeps it.
    auto noArtist = record.tracks[1];
    auto emptyArtist = noArtist;
    emptyArtist.artist = QString();
    // Searches the dumped text, since the question is whether the key is written at all and not
    // what value it would read as.
    EXPECT_EQ(noArtist.toJson().dump().find("artist"), std::string::npos);
    EXPECT_NE(emptyArtist.toJson().dump().find(R"("artist":"")"), std::string::npos);
    EXPECT_NE(noArtist, emptyArtist);

    // Enumerations: exact text only, hash of the text, listed in table order.
    EXPECT_EQ(rawValue(DJFeedback::moreEnergy), QStringLiteral("more-energy"));
    EXPECT_EQ(fromRawValue<DJFeedback>(u"more-energy"), DJFeedback::moreEnergy);
    // Reading neither trims nor folds case, and the enumerator's own name is no substitute:
    // moreEnergy is the name, more-energy the text.
    for (const char* bad : {"moreEnergy", "More-Energy", "more_energy", "more-energy ", ""})
        EXPECT_FALSE(fromRawValue<DJFeedback>(QString::fromUtf8(bad))) << bad;
    // With the same seed, a value hashes exactly as its text does.
    EXPECT_EQ(qHash(DJIntent::custom, 7), qHash(QStringLiteral("custom"), 7));
    EXPECT_EQ(QSet<DJFeedback>({DJFeedback::quieter, DJFeedback::quieter}).size(), 1);
    // The order of the table is part of the check, so inserting or moving a feedback value means
    // updating this list.
    EXPECT_EQ(std::vector<DJFeedback>(allDJFeedbackCases.begin(), allDJFeedbackCases.end()),
              (std::vector<DJFeedback>{DJFeedback::quieter, DJFeedback::moreEnergy, DJFeedback::notThis,
                                       DJFeedback::loveThis}));
    EXPECT_EQ(allDJIntentCases.size(), 7u);
    EXPECT_EQ(allDJWorkContextCases.back(), DJWorkContext::none);

    // Narration importance: raw text in, raw text out.
    EXPECT_EQ(DJNarrationLine::decodeImportance(nlohmann::ordered_json("highlight")),
              DJNarrationLine::Importance::highlight);
    EXPECT_EQ(DJNarrationLine::encodeImportance(DJNarrationLine::Importance::normal).dump(), "\"normal\"");
    // An unknown text gives an empty optional here, while decodeImportance below throws for it,
    // and also for a value that is not a string.
    EXPECT_FALSE(DJNarrationLine::importanceFromText(QStringLiteral("Highlight")));
    EXPECT_THROW(DJNarrationLine::decodeImportance(nlohmann::ordered_json("Highlight")), DecodingError);
    EXPECT_THROW(DJNarrationLine::decodeImportance(nlohmann::ordered_json(1)), DecodingError);
}

struct FailureCase {
    const char* name;
    // Wrapping each decoder in one signature lets different record types share a table; the
    // decoded value is dropped, as only the error is of interest.
    std::function<void(const QByteArray&)> decode;
    QByteArray bytes;
    DecodingError::Kind kind;
    // Looked up as a substring. An empty string is found in every text, so such cases check the
    // kind alone.
    const char* mentions;  // in the error's text
};

TEST(DJRecords, FailureTable) {
    auto config = [](const QByteArray& b) { DJSessionConfig::decoded(b); };
    auto snapshot = [](const QByteArray& b) { DJSessionSnapshot::decoded(b); };
    auto plan = [](const QByteArray& b) { DJPlanTrack::decoded(b); };
    auto episode = [](const QByteArray& b) { DJEpisodeRecord::decoded(b); };
    // Feedback is read here as a bare JSON string and not as part of a record, so the text is
    // parsed first and the path handed over is empty.
    auto feedback = [](const QByteArray& b) {
        djcoding::enumValue<DJFeedback>(json::parse(b), "DJFeedback", QString());
    };
    // Breaks one spot of a valid episode and leaves the rest intact. replace() changes every
    // match, so the pattern must be specific: "completed":true occurs once, because the second
    // track has false. A pattern that matches nothing leaves the episode valid, and the case then
    // fails as decoded.
    auto ep = [](const char* replace, const char* with) {
        QByteArray b = fullEpisode().encoded();
        b.replace(replace, with);
        return b;
    };
    using K = DecodingError::Kind;
    // A missing key gives keyNotFound, a null valueNotFound, and another JSON type typeMismatch.
    // Where the type fits but the value does not, it is dataCorrupted: 3.5 for an integer, or
    // 9223372036854775808, one more than a qint64 holds. Text that does not parse is dataCorrupted
    // too. That explains tracksObject: its replacement opens a brace that is never closed, so
    // parsing fails before any type is looked at. Errors inside lists name the element, as in
    // tracks[0].completed.
    const FailureCase cases[] = {
        {"config.noTopUpBatch", config, R"({"intent":"custom","prompt":"","tailThreshold":1})", K::keyNotFound, "topUpBatch"},
        {"config.nullPrompt", config, R"({"intent":"custom","prompt":null,"tailThreshold":1,"topUpBatch":1})", K::valueNotFound, "prompt"},
        {"config.promptNumber", config, R"({"intent":"custom","prompt":5,"tailThreshold":1,"topUpBatch":1})", K::typeMismatch, "prompt"},
        {"config.fraction", config, R"({"intent":"custom","prompt":"","tailThreshold":3.5,"topUpBatch":1})", K::dataCorrupted, "tailThreshold"},
        {"config.twoToThe63", config, R"({"intent":"custom","prompt":"","tailThreshold":9223372036854775808,"topUpBatch":1})", K::dataCorrupted, "tailThreshold"},
        {"config.intentString", config, R"({"intent":"deepwork","prompt":"","tailThreshold":1,"topUpBatch":1})", K::dataCorrupted, "DJIntent from invalid String value deepwork"},
        {"config.intentNull", config, R"({"intent":null,"prompt":"","tailThreshold":1,"topUpBatch":1})", K::valueNotFound, "intent"},
        {"config.array", config, R"([1,2])", K::typeMismatch, "object"},
        {"snapshot.noState", snapshot, R"({"workContext":"none","upcomingCount":0})", K::keyNotFound, "state"},
        {"snapshot.badContext", snapshot, R"({"state":"idle","workContext":"Focus","upcomingCount":0})", K::dataCorrupted, "DJWorkContext from invalid String value Focus"},
        {"snapshot.badPlanner", snapshot, R"({"state":"idle","workContext":"none","upcomingCount":0,"plannerSource":"cloud"})", K::dataCorrupted, "DJPlannerSource"},
        {"snapshot.elapsedText", snapshot, R"({"state":"idle","workContext":"none","upcomingCount":0,"elapsed":"1"})", K::typeMismatch, "elapsed"},
        {"plan.badUuid", plan, R"({"id":"not-a-uuid","title":"","duration":1,"reason":""})", K::dataCorrupted, "id"},
        {"plan.bracedUuid", plan, R"({"id":"{0F3B5C2A-1234-4ABC-8DEF-0123456789AB}","title":"","duration":1,"reason":""})", K::dataCorrupted, "id"},
        {"plan.durationNull", plan, R"({"id":"0F3B5C2A-1234-4ABC-8DEF-0123456789AB","title":"","duration":null,"reason":""})", K::valueNotFound, "duration"},
        {"feedback.caseName", feedback, R"("moreEnergy")", K::dataCorrupted, "DJFeedback from invalid String value moreEnergy"},
        {"feedback.underscore", feedback, R"("more_energy")", K::dataCorrupted, "more_energy"},
        {"episode.unknownIntent", episode, ep("\"lateNight\"", "\"afterHours\""), K::dataCorrupted, "DJIntent from invalid String value afterHours"},
        {"episode.noTasteUpdates", episode, ep(R"(,"tasteUpdates":["likes solo piano"])", ""), K::keyNotFound, "tasteUpdates"},
        {"episode.noCompleted", episode, ep(R"(,"completed":true)", ""), K::keyNotFound, "tracks[0].completed"},
        {"episode.completedText", episode, ep(R"("completed":true)", R"("completed":"yes")"), K::typeMismatch, "tracks[0].completed"},
        {"episode.badDate", episode, ep("2026-12-15T04:40:08.123Z", "15/12/2026"), K::dataCorrupted, "date"},
        {"episode.dateOnly", episode, ep("2026-12-15T04:40:08.123Z", "2026-12-15"), K::dataCorrupted, "date"},
        {"episode.turnTextNull", episode, ep(R"("text":"quieter please")", R"("text":null)"), K::valueNotFound, "userTurns[0].text"},
        {"episode.noteNumber", episode, ep(R"(["likes solo piano"])", "[1]"), K::typeMismatch, "tasteUpdates[0]"},
        {"episode.tracksObject", episode, ep(R"("tracks":[)", R"("tracks":{"a":[)"), K::dataCorrupted, ""},
        {"episode.numberTooBig", episode, ep(R"("episodeNumber":42)", R"("episodeNumber":1e300)"), K::dataCorrupted, "episodeNumber"},
        {"bytes.invalidUtf8", config, QByteArray("{\"intent\":\"custom\",\"prompt\":\"\xff\",\"tailThreshold\":1,\"topUpBatch\":1}"), K::dataCorrupted, "JSON"},
        {"bytes.loneSurrogateEscape", config, R"({"intent":"custom","prompt":"\ud800","tailThreshold":1,"topUpBatch":1})", K::dataCorrupted, "JSON"},
        {"bytes.deep", config, QByteArray(1000, '[') + QByteArray(1000, ']'), K::dataCorrupted, "deep"},
        {"bytes.empty", config, QByteArray(), K::dataCorrupted, ""},
    };
    for (const FailureCase& c : cases) {
        try {
            c.decode(c.bytes);
            // Reached only when decoding did not throw. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError& e) {
            // The kinds are compared as int so that a mismatch prints readable numbers.
            EXPECT_EQ(int(e.kind()), int(c.kind)) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(DJRecords, HostileTexts) {
    // A 10 MB prompt reads back whole; a lone surrogate is written as U+FFFD.
    DJSessionConfig big{DJIntent::custom, QString(10 * 1024 * 1024, QLatin1Char('a')), 1, 1};
    // 10 * 1024 * 1024 is 10485760 characters. Only the sizes are compared, which keeps a failure
    // from printing the whole text.
    EXPECT_EQ(DJSessionConfig::decoded(big.encoded()).prompt.size(), big.prompt.size());
    QString lone = QStringLiteral("ab");
    // Puts a high surrogate between a and b with no low one after it. Such a string has no valid
    // UTF-8 form, so the writer has to replace that one character, and the text read back differs
    // from the original.
    lone.insert(1, QChar(0xD800));
    DJSessionConfig odd{DJIntent::custom, lone, 1, 1};
    const QByteArray bytes = odd.encoded();
    EXPECT_EQ(DJSessionConfig::decoded(bytes).prompt, QStringLiteral("a\uFFFDb"));
    // Control characters and quotes are escaped, not lost.
    DJEpisodeUserTurnEntry turn{QStringLiteral("a\"\n\x01z"), at(1, 0)};
    // fromJson takes the path to name in errors; a record on its own has none. In the literal
    // above, the hex escape ends before z, which is not a hex digit, so the control character is
    // U+0001.
    EXPECT_EQ(DJEpisodeUserTurnEntry::fromJson(turn.toJson(), QString()), turn);
    // A non-finite duration is written as 0, so the file still reads.
    DJPlanTrack nan{kTrack, QString(), std::nullopt, std::numeric_limits<double>::quiet_NaN(), QString()};
    EXPECT_EQ(DJPlanTrack::decoded(nan.encoded()).duration, 0.0);
    DJSessionSnapshot inf;
    inf.elapsed = std::numeric_limits<double>::infinity();
    // An optional number behaves differently from the required duration above: infinity comes back
    // as absent and not as 0.
    EXPECT_EQ(DJSessionSnapshot::decoded(inf.encoded()).elapsed, std::nullopt);
}

}  // namespace
}  // namespace corvanel
