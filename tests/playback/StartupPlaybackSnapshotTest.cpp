/*
 * Checks the record that remembers the last played track between runs, from the rules that decide
 * whether it is kept to the bytes in the settings file. persist() limits the numbers, applies the
 * retention rule and either stores the record as JSON or removes the one already there; load()
 * reads the stored bytes and hands back nothing when they do not form a valid record. Time is
 * passed in as kNow, so the ten-minute rule can be tested to the second. The fixture gives each
 * test its own settings file, which reopen() reads through a second UserDefaults.
 */
#include "playback/StartupPlaybackSnapshot.h"
#include "platform/defaults/UserDefaults.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;

namespace {

const QUuid kTrack = QUuid::fromString(QStringLiteral("6f1c2a58-3b7e-4d0a-9a51-0c8e2f4b7d13"));
const QUuid kOther = QUuid::fromString(QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d"));
// kNowRef below is computed from this, so it has to be defined first. In seconds since 2001 this
// moment is 794050200.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
const QString kKey = QStringLiteral("startupPlaybackSnapshot.v1");
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Seconds since 2001-01-01 of kNow.
const double kNowRef = double(kNow.toSecsSinceEpoch() - 978307200LL);

class StartupPlaybackSnapshotTest : public ::testing::Test {
protected:
    // A real INI file, reopened to read what reached the disk.
    std::unique_ptr<UserDefaults> reopen() {
        // Without the sync the second object could read the file before the pending values are
        // written.
        defaults->sync();
        return std::make_unique<UserDefaults>(path);
    }
    // Stores bytes as they are, past the checks of persist(), to plant records that it would not
    // write.
    void storeRaw(const QByteArray& bytes) { defaults->setValue(kKey, bytes); }

    // Declared first because path is built from it and defaults from path; it is also destroyed
    // last, after the settings object has closed.
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/Corvanel.conf");
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path);
};

StartupPlaybackSnapshot::Source audioSource() {
    StartupPlaybackSnapshot::Source s;
    s.trackID = kTrack;
    s.playlistID = QStringLiteral("custom:") + kOther.toString(QUuid::WithoutBraces).toUpper();
    s.fileURLString = QStringLiteral("file:///home/ana/Music/a%20b.flac");
    // The length is given because the data starts with a zero byte, where a C string would end.
    // The 14 bytes are the 13 written in the literal and its closing zero.
    s.bookmarkData = QByteArray("\x00\x01 bookmark \xff", 14);
    s.playMode = PlayMode::repeatAll;
    return s;
}

// extra goes in just before the closing brace, so it has to start with a comma. It is filled in
// last, so a percent sign in it is not taken for a placeholder. Other tests edit this text by
// search and replace and rely on its exact spelling, such as 12.5 for the position and "audio" for
// the backend.
QByteArray minimalJson(const QString& extra = QString()) {
    return QStringLiteral(R"({"trackID":"6F1C2A58-3B7E-4D0A-9A51-0C8E2F4B7D13","backend":"audio",)"
                          R"("lastPosition":12.5,"duration":200,"playMode":"shuffle","updatedAt":%1%2})")
        .arg(kNowRef, 0, 'f', 3)
        .arg(extra)
        .toUtf8();
}

TEST_F(StartupPlaybackSnapshotTest, RoundTripsThroughTheSettingsFile) {
    const auto stopped = kNow.addSecs(-30);
    const auto written =
        StartupPlaybackSnapshot::persist(*defaults, audioSource(), stopped, 75.25, 240.5, kNow);
    ASSERT_TRUE(written);
    // Read through a second object, so the comparison covers what went through the file and not a
    // value still held in memory.
    const auto reread = StartupPlaybackSnapshot::load(*reopen());
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, *written);
    EXPECT_EQ(reread->trackID, kTrack);
    EXPECT_EQ(reread->lastPosition, 75.25);
    EXPECT_EQ(reread->duration, 240.5);
    EXPECT_EQ(reread->playMode, QStringLiteral("repeatAll"));
    EXPECT_EQ(reread->lastUserStoppedAt, stopped);
    EXPECT_EQ(reread->updatedAt, kNow);
    EXPECT_EQ(reread->bookmarkData, audioSource().bookmarkData);
}

TEST_F(StartupPlaybackSnapshotTest, EncodesTheDocumentedJsonForm) {
    StartupPlaybackSnapshot s;
    s.trackID = kTrack;
    s.backend = StartupPlaybackBackend::remote;
    s.bookmarkData = QByteArray("ab");
    s.lastPosition = 3;
    s.duration = 0;
    s.playMode = QStringLiteral("single");
    // 10.5 seconds after the start of 2001, the moment dates are counted from, so updatedAt has to
    // come out as 10.5.
    s.updatedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 500), Qt::UTC);
    // The exact bytes matter: upper-case id without braces, members in a fixed order, whole
    // numbers with a decimal part, base64 with its padding. The optional members that are not set
    // here (playlistID, fileURLString, lastUserStoppedAt) are left out, not written as null.
    EXPECT_EQ(s.encode(), QByteArray(R"({"trackID":"6F1C2A58-3B7E-4D0A-9A51-0C8E2F4B7D13","backend":"remote",)"
                                     R"("bookmarkData":"YWI=","lastPosition":3.0,"duration":0.0,)"
                                     R"("playMode":"single","updatedAt":10.5})"));
    // JSON has no way to write infinity, so there is no encoded form at all.
    s.duration = kInf;
    EXPECT_EQ(s.encode(), std::nullopt);
}

TEST_F(StartupPlaybackSnapshotTest, DecodesOptionalsExtrasAndAnyOrder) {
    const auto minimal = StartupPlaybackSnapshot::decode(minimalJson());
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->playlistID, std::nullopt);
    EXPECT_EQ(minimal->fileURLString, std::nullopt);
    EXPECT_EQ(minimal->bookmarkData, std::nullopt);
    EXPECT_EQ(minimal->lastUserStoppedAt, std::nullopt);
    EXPECT_EQ(minimal->updatedAt, kNow);
    EXPECT_EQ(minimal->playMode, QStringLiteral("shuffle"));

    // Nulls count as absent; unknown members are ignored; a lower-case UUID reads.
    EXPECT_EQ(StartupPlaybackSnapshot::decode(minimalJson(
                  R"(,"playlistID":null,"bookmarkData":null,"lastUserStoppedAt":null,"future":{"x":[1,2]})")),
              minimal);
    // The same values as the minimal record in another order and with a lower-case id, so both
    // have to decode to equal snapshots.
    const QByteArray reordered = QStringLiteral(R"({"updatedAt":%1,"playMode":"shuffle","duration":200,)"
                                                R"("lastPosition":12.5,"backend":"audio",)"
                                                R"("trackID":"6f1c2a58-3b7e-4d0a-9a51-0c8e2f4b7d13"})")
                                     .arg(kNowRef, 0, 'f', 3)
                                     .toUtf8();
    EXPECT_EQ(StartupPlaybackSnapshot::decode(reordered), minimal);
}

TEST_F(StartupPlaybackSnapshotTest, MalformedRecordsReadAsNone) {
    QByteArray missingUpdatedAt = minimalJson();
    // The number has to be formatted exactly as in minimalJson(). Otherwise nothing is replaced,
    // the record stays valid and the case fails for the wrong reason.
    missingUpdatedAt.replace(QByteArray(",\"updatedAt\":") + QByteArray::number(kNowRef, 'f', 3), "");
    // Each row but the first few breaks one thing in a record that otherwise decodes. The cut at
    // 40 characters falls inside the id. The changed id keeps its 36 characters, so a length check
    // would not catch it. 1e400 is beyond a double, while 1e300 is a valid double but no usable
    // date. ":200" is searched with its colon because updatedAt, 794050200.000, contains 200 as
    // well.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", ""},
        {"not JSON", "startupPlaybackSnapshot"},
        {"truncated", minimalJson().left(40)},
        {"array", "[1,2,3]"},
        {"NaN literal", QByteArray(minimalJson()).replace("12.5", "NaN")},
        {"missing updatedAt", missingUpdatedAt},
        {"unknown backend", QByteArray(minimalJson()).replace("\"audio\"", "\"cassette\"")},
        {"trackID not a UUID", QByteArray(minimalJson()).replace("6F1C2A58-", "{6F1C2A58")},
        {"trackID number", QByteArray(minimalJson()).replace("\"6F1C2A58-3B7E-4D0A-9A51-0C8E2F4B7D13\"", "7")},
        {"position as text", QByteArray(minimalJson()).replace("12.5", "\"12.5\"")},
        {"position overflows", QByteArray(minimalJson()).replace("12.5", "1e400")},
        {"duration bool", QByteArray(minimalJson()).replace(":200", ":true")},
        {"playlistID number", minimalJson(R"(,"playlistID":5)")},
        {"bookmark not base64", minimalJson(R"(,"bookmarkData":"***")")},
        {"bookmark unpadded", minimalJson(R"(,"bookmarkData":"YWI")")},
        {"absurd date", minimalJson(R"(,"lastUserStoppedAt":1e300)")},
        {"required null", QByteArray(minimalJson()).replace("\"shuffle\"", "null")},
    };
    for (const auto& [label, bytes] : cases)
        EXPECT_EQ(StartupPlaybackSnapshot::decode(bytes), std::nullopt) << label;
}

TEST_F(StartupPlaybackSnapshotTest, BadValuesAreClampedOrRefusedWithoutCrashing) {
    // Negative and over-long positions are clamped on reading.
    auto s = StartupPlaybackSnapshot::decode(QByteArray(minimalJson()).replace("12.5", "-40").replace(":200", ":-3"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lastPosition, 0);
    EXPECT_EQ(s->duration, 0);
    // 1e308 is still a finite double, so it is not refused like 1e400 but limited to the duration,
    // 200.
    s = StartupPlaybackSnapshot::decode(QByteArray(minimalJson()).replace("12.5", "1e308"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lastPosition, 200);

    // Huge or deeply nested values.
    QByteArray huge = minimalJson(QStringLiteral(R"(,"pad":"%1")").arg(QString(2 * 1024 * 1024, u'x')));
    // Apart from two million characters of padding this is a valid record, so its size alone has
    // to make load() give nothing.
    storeRaw(huge);
    EXPECT_EQ(StartupPlaybackSnapshot::load(*defaults), std::nullopt);
    // 200000 levels deep: a reader that calls itself for each level could run out of stack, so the
    // test also shows that decoding returns at all.
    const QByteArray nested = QByteArray(200000, '[') + QByteArray(200000, ']');
    EXPECT_EQ(StartupPlaybackSnapshot::decode(nested), std::nullopt);
    // Nesting inside an unknown member is skipped like any other unknown member.
    EXPECT_TRUE(StartupPlaybackSnapshot::decode(minimalJson(QStringLiteral(",\"deep\":") + nested)));

    // A text value under the key is not a data value.
    defaults->setValue(kKey, QString::fromUtf8(minimalJson()));
    // The JSON is the same valid text, but it was stored as a string and not as the byte array
    // that storeRaw() and a real record use.
    EXPECT_EQ(StartupPlaybackSnapshot::load(*reopen()), std::nullopt);
}

TEST_F(StartupPlaybackSnapshotTest, RetentionDecision) {
    using R = StartupSnapshotRetention;
    StartupPlaybackSnapshot s;
    s.trackID = kTrack;
    s.backend = StartupPlaybackBackend::remote;
    // One second inside the ten minutes. The recent stop is looked at before the backend, so it
    // wins although the backend is remote.
    s.lastUserStoppedAt = kNow.addSecs(-599);
    EXPECT_EQ(s.retentionDecision(kNow), R::recentlyStoppedByUser);
    // At exactly 600 seconds the stop no longer counts, and the decision falls through to the
    // backend.
    s.lastUserStoppedAt = kNow.addSecs(-600);
    EXPECT_EQ(s.retentionDecision(kNow), R::nonAudioBackend);
    // The elapsed time is negative here, which still counts as less than 600.
    s.lastUserStoppedAt = kNow.addSecs(3600);  // a stop in the future
    EXPECT_EQ(s.retentionDecision(kNow), R::recentlyStoppedByUser);
    s.lastUserStoppedAt.reset();
    s.backend = StartupPlaybackBackend::audio;
    EXPECT_EQ(s.retentionDecision(kNow), R::audioWithoutFileReference);
    // What counts is that the optional holds a value, not what is in it: an empty address is a
    // file reference, and so is the empty bookmark below.
    s.fileURLString = QString();
    EXPECT_EQ(s.retentionDecision(kNow), R::audioWithFileReference);
    s.fileURLString.reset();
    s.bookmarkData = QByteArray();
    EXPECT_EQ(s.retentionDecision(kNow), R::audioWithFileReference);
}

TEST_F(StartupPlaybackSnapshotTest, PersistStoresOrRemovesByTheRetentionRule) {
    // Neither the backend nor a file reference can keep this source, so only the stop time
    // decides.
    auto remote = audioSource();
    remote.backend = StartupPlaybackBackend::remote;
    remote.bookmarkData.reset();
    remote.fileURLString.reset();

    // Stopped 599 s ago: kept whatever the backend; at 600 s removed.
    ASSERT_TRUE(StartupPlaybackSnapshot::persist(*defaults, remote, kNow.addSecs(-599), 10, 100, kNow));
    EXPECT_TRUE(StartupPlaybackSnapshot::load(*reopen()));
    // The record from the step before is still stored, so this shows that a refused snapshot also
    // removes the old one.
    EXPECT_FALSE(StartupPlaybackSnapshot::persist(*defaults, remote, kNow.addSecs(-600), 10, 100, kNow));
    EXPECT_FALSE(reopen()->contains(kKey));

    // During playback only an audio track with a file reference is kept.
    auto noReference = audioSource();
    noReference.bookmarkData.reset();
    noReference.fileURLString.reset();
    // Stores a record first, so that the refused call after it has something to remove.
    ASSERT_TRUE(StartupPlaybackSnapshot::persist(*defaults, audioSource(), std::nullopt, 10, 100, kNow));
    EXPECT_FALSE(StartupPlaybackSnapshot::persist(*defaults, noReference, std::nullopt, 10, 100, kNow));
    EXPECT_FALSE(defaults->contains(kKey));
    auto emptyURL = noReference;
    emptyURL.fileURLString = QString();
    EXPECT_TRUE(StartupPlaybackSnapshot::persist(*defaults, emptyURL, std::nullopt, 10, 100, kNow));

    // Streams, music-library items and tracks without an id remove the record.
    for (auto change : std::vector<std::function<void(StartupPlaybackSnapshot::Source&)>>{
             [](auto& s) { s.playedByStreamingBackend = true; }, [](auto& s) { s.isMusicLibraryTrack = true; },
             [](auto& s) { s.trackID.reset(); }, [](auto& s) { s.trackID = QUuid(); }}) {
        ASSERT_TRUE(StartupPlaybackSnapshot::persist(*defaults, audioSource(), kNow, 10, 100, kNow));
        auto source = audioSource();
        change(source);
        EXPECT_FALSE(StartupPlaybackSnapshot::persist(*defaults, source, kNow, 10, 100, kNow));
        EXPECT_FALSE(defaults->contains(kKey));
    }
}

TEST_F(StartupPlaybackSnapshotTest, PositionAndDurationAreLimited) {
    struct Case {
        double position, duration, storedPosition, storedDuration;
    };
    // A finite position is held between 0 and the duration, so 300 of 200 becomes 200. A position
    // that is not finite becomes 0, not the end of the track. A duration that is negative or not
    // finite becomes 0, and 0 then means unknown: it sets no upper limit, so a position of 30
    // stays 30.
    for (const Case& c : std::vector<Case>{{300, 200, 200, 200},
                                           {-5, 200, 0, 200},
                                           {kNaN, 200, 0, 200},
                                           {kInf, 200, 0, 200},
                                           {30, -1, 30, 0},
                                           {30, kNaN, 30, 0},
                                           {30, kInf, 30, 0},
                                           {30, -kInf, 30, 0}}) {
        const auto s = StartupPlaybackSnapshot::persist(*defaults, audioSource(), std::nullopt, c.position,
                                                        c.duration, kNow);
        ASSERT_TRUE(s) << c.position << " / " << c.duration;
        EXPECT_EQ(s->lastPosition, c.storedPosition) << c.position << " / " << c.duration;
        EXPECT_EQ(s->duration, c.storedDuration) << c.position << " / " << c.duration;
        // The returned snapshot is the limited one, equal to what was stored, not the values
        // passed in.
        EXPECT_EQ(StartupPlaybackSnapshot::load(*defaults), s);
    }
}

TEST_F(StartupPlaybackSnapshotTest, InfiniteDurationReplacesAnOlderRecord) {
    // An infinite length must not leave the record of the previous track behind.
    auto first = audioSource();
    first.trackID = kOther;
    // Another track's record is put in place first; if the second call gave up on the infinite
    // duration, this one would be read back below.
    ASSERT_TRUE(StartupPlaybackSnapshot::persist(*defaults, first, std::nullopt, 10, 100, kNow));
    ASSERT_TRUE(StartupPlaybackSnapshot::persist(*defaults, audioSource(), std::nullopt, 42, kInf, kNow));
    const auto stored = StartupPlaybackSnapshot::load(*reopen());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->trackID, kTrack);
    EXPECT_EQ(stored->lastPosition, 42);
    EXPECT_EQ(stored->duration, 0);
}

TEST_F(StartupPlaybackSnapshotTest, RemoveIfReferencingOnlyRemovesThatTrack) {
    ASSERT_TRUE(StartupPlaybackSnapshot::persist(*defaults, audioSource(), std::nullopt, 10, 100, kNow));
    StartupPlaybackSnapshot::removeIfReferencing(kOther, *defaults);
    EXPECT_TRUE(StartupPlaybackSnapshot::load(*reopen()));
    StartupPlaybackSnapshot::removeIfReferencing(kTrack, *defaults);
    EXPECT_FALSE(reopen()->contains(kKey));
    StartupPlaybackSnapshot::removeIfReferencing(kTrack, *defaults);  // nothing stored: harmless

    // Bytes that do not decode name no track, so they cannot match kTrack and stay where they are.
    storeRaw("not json");
    StartupPlaybackSnapshot::removeIfReferencing(kTrack, *defaults);
    EXPECT_TRUE(defaults->contains(kKey));
}

}  // namespace
