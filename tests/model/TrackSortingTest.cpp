/*
 * Checks the order in which tracks are listed for a sort type and direction. sortTracks, the
 * pairwise areTracksInIncreasingOrder and the prebuilt TrackSortKeys must all give the same order.
 * Equal titles fall back to ascending custom order, and equal custom orders to the added date and
 * then the id, whichever direction is asked for. File name keys are compared with a separate
 * computation through QUrl, and stored sort names with the order they select.
 */
#include "model/Track.h"
#include "model/TrackSorting.h"

#include <QDateTime>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace corvanel {
namespace {

using Tracks = std::vector<std::shared_ptr<Track>>;

// `file` is the file URL text, none when empty.
std::shared_ptr<Track> track(const QString& title, qint32 order, const QString& file = {}, double duration = 60,
                             const std::optional<QDateTime>& added = std::nullopt) {
    auto t = std::make_shared<Track>();
    // The id is random, so a test that reaches the last tie-break has to set its own.
    t->setId(QUuid::createUuid());
    t->setTitle(title);
    t->setDisplayOrder(order);
    if (!file.isEmpty())
        t->setFileURLString(file);
    t->setDuration(duration);
    t->setAddedDate(added);
    return t;
}

QStringList titles(const Tracks& tracks) {
    QStringList out;
    for (const auto& t : tracks)
        out << t->title();
    return out;
}

// Noon in UTC keeps the dates independent of the machine's time zone.
QDateTime day(int d) { return QDateTime(QDate(2024, 1, d), QTime(12, 0), Qt::UTC); }

TEST(TrackSorting, TitlesInFileBrowserOrder) {
    Tracks tracks{track("track 10", 0), track("Track 2", 1), track("", 2), track("apple", 3), track("Banana", 4)};
    sortTracks(tracks, SortType::title, true);
    // Case is ignored and digits compare as numbers: 2 comes before 10, though the character 1
    // comes before 2.
    EXPECT_EQ(titles(tracks), QStringList({"", "apple", "Banana", "Track 2", "track 10"}));
    sortTracks(tracks, SortType::title, false);
    EXPECT_EQ(titles(tracks), QStringList({"track 10", "Track 2", "Banana", "apple", ""}));
}

TEST(TrackSorting, TiesKeepAscendingCustomOrderInBothDirections) {
    Tracks tracks{track("Same", 3), track("Other", 0), track("Same", 1), track("Same", 2)};
    // The titles are equal, so the artists tell the three tracks apart. Custom orders 1, 2 and 3
    // belong to a, b and c.
    tracks[0]->setArtist(QStringLiteral("c"));
    tracks[2]->setArtist(QStringLiteral("a"));
    tracks[3]->setArtist(QStringLiteral("b"));
    for (bool ascending : {true, false}) {
        // A fresh copy, so the second direction does not start from the first one's result.
        Tracks sorted = tracks;
        sortTracks(sorted, SortType::title, ascending);
        QStringList artists;
        for (const auto& t : sorted)
            if (t->title() == QLatin1String("Same"))
                artists << t->artist();
        EXPECT_EQ(artists, QStringList({"a", "b", "c"})) << "ascending=" << ascending;
    }
}

TEST(TrackSorting, CustomOrderIgnoresTheDirectionAndBreaksTiesByDateThenID) {
    // Only a has custom order 2, so it comes last. Of the four with order 1, b has the later date
    // and follows the others. Then c, d and e tie on the date too, and their ids decide: empty,
    // then ...09, then ...0A.
    auto a = track("a", 2);
    auto b = track("b", 1, {}, 60, day(5));
    auto c = track("c", 1, {}, 60, day(3));
    auto d = track("d", 1, {}, 60, day(3));
    auto e = track("e", 1, {}, 60, day(3));
    d->setId(QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000A}")));
    e->setId(QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000009}")));
    c->setId(QUuid());  // absent id: the empty text comes first
    for (bool ascending : {true, false}) {
        Tracks tracks{a, b, c, d, e};
        sortTracks(tracks, SortType::customOrder, ascending);
        EXPECT_EQ(titles(tracks), QStringList({"c", "e", "d", "b", "a"}));
    }
}

TEST(TrackSorting, FileNamesWithExtensionOrTheTitle) {
    // Escapes in a file URL are decoded before the blank test, so %20%20 counts as two spaces and
    // the title stands in.
    Tracks tracks{track("zulu", 0, "file:///m/b%20song.mp3"), track("alpha", 1, "file:///m/%20%20"), track("beta", 2),
                  track("x", 3, "/plain/path/a.flac")};
    sortTracks(tracks, SortType::fileName, true);
    // "a.flac", "alpha" (blank component), "b song.mp3", "beta" (no file)
    EXPECT_EQ(titles(tracks), QStringList({"x", "alpha", "zulu", "beta"}));
}

TEST(TrackSorting, FileNameKeysMatchTheParsedLocation) {
    // What the key was before plain locations skipped the URL parser.
    const auto parsed = [](const Track& t) {
        if (const std::optional<QUrl> url = t.fileURL()) {
            // Decoding comes before the split, so an escaped slash divides the path: a%2Fb.mp3
            // gives b.mp3.
            QString path = url->path(QUrl::FullyDecoded);
            // The size check leaves a lone "/" as it is; its last component is empty, so the title
            // is used.
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            // Without a slash lastIndexOf gives -1, and mid(0) takes the whole path.
            const QString component = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (!component.trimmed().isEmpty())
                return component;
        }
        return t.title();
    };
    // Each track is titled T, so the key T means the fallback was taken. Plain paths keep #, ? and
    // % as ordinary characters, while a URL drops its query and has its escapes decoded.
    const struct {
        const char* location;
        const char* key;
    } cases[] = {
        {"/plain/path/a.flac", "a.flac"},
        {"/plain/folder/", "folder"},
        {"/", "T"},
        {"/m/  ", "T"},
        {"/m/x#1 y?.mp3", "x#1 y?.mp3"},
        {"/m/b%20c.mp3", "b%20c.mp3"},
        {"file:///", "T"},
        {"file:///m/b%20song.mp3", "b song.mp3"},
        {"file:///m/a%2Fb.mp3", "b.mp3"},
        {"file:///m/x.mp3?v=1", "x.mp3"},
        {"file:///m/Ähm.mp3", "Ähm.mp3"},
        {"file:///m/a b.mp3", "a b.mp3"},
        {"file:///m/dir///", "dir"},
        {"https://host", "T"},
        {"https://host/stream.mp3", "stream.mp3"},
        {"", "T"},
    };
    for (const auto& c : cases) {
        auto t = track("T", 0, QString::fromUtf8(c.location));
        // The table fixes the key by hand, and the next check holds it to the parser's answer as
        // well.
        EXPECT_EQ(fileNameKey(*t), QString::fromUtf8(c.key)) << c.location;
        EXPECT_EQ(fileNameKey(*t), parsed(*t)) << c.location;
    }
}

TEST(TrackSorting, KeysMadeOnceSortBothWaysAsASortDoes) {
    Tracks tracks;
    // A fixed seed repeats the same tracks on every run. The value ranges are far smaller than
    // 300, so many tracks tie and the later tie-breaks get used.
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) {
        auto t = track(QStringLiteral("Song %1").arg(random() % 40), qint32(random() % 50),
                       QStringLiteral("/m/%1.flac").arg(random() % 60), double(random() % 7),
                       i % 7 ? std::optional<QDateTime>(day(int(random() % 5))) : std::nullopt);
        // No album is set, so the album sort rests on the tie-breaks alone.
        t->setArtist(QStringLiteral("Artist %1").arg(random() % 9));
        // Ties down to the id: ids with shared leading digits and a null one.
        if (i % 11 == 0)
            t->setId(QUuid(0x12345678u, ushort(random() % 3), ushort(random() % 3), uchar(random() % 2), 0, 0, 0, 0,
                           0, 0, uchar(random())));
        if (i == 150)
            t->setId(QUuid());
        tracks.push_back(t);
    }
    for (SortType type : {SortType::title, SortType::fileName, SortType::artist, SortType::album,
                          SortType::duration, SortType::dateAdded, SortType::customOrder}) {
        // Built once for both directions. The sorts below work on copies, so the tracks keep the
        // order the keys were made from.
        const TrackSortKeys keys(tracks, type);
        for (bool ascending : {true, false}) {
            Tracks expected = tracks;
            sortTracks(expected, type, ascending);
            Tracks plain = tracks;
            // The reference sort is stable, and the vectors compare by pointer. Even tracks that
            // tie on everything must therefore end up in the same places.
            std::stable_sort(plain.begin(), plain.end(), [&](const auto& a, const auto& b) {
                return areTracksInIncreasingOrder(*a, *b, type, ascending);
            });
            EXPECT_EQ(keys.sorted(tracks, ascending), expected) << int(type) << ascending;
            EXPECT_EQ(expected, plain) << int(type) << ascending;
        }
    }
}

TEST(TrackSorting, AbsentDatesComeFirstAscendingAndLastDescending) {
    // An absent date counts as earlier than a real one, and unlike the tie-breaks it moves to the
    // other end when the direction turns.
    Tracks tracks{track("new", 0, {}, 60, day(9)), track("none", 1), track("old", 2, {}, 60, day(1))};
    sortTracks(tracks, SortType::dateAdded, true);
    EXPECT_EQ(titles(tracks), QStringList({"none", "old", "new"}));
    sortTracks(tracks, SortType::dateAdded, false);
    EXPECT_EQ(titles(tracks), QStringList({"new", "old", "none"}));
}

TEST(TrackSorting, DurationsThatAreNotNumbersKeepAStrictWeakOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Tracks tracks;
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        // Three of the five choices are not finite, and 3.5 recurs so that finite durations tie
        // too.
        const double values[] = {nan, inf, -inf, double(random() % 50), 3.5};
        tracks.push_back(track(QString::number(i), qint32(random() % 20), {}, values[random() % 5]));
    }
    // Irreflexive and transitive over every triple of a sample.
    for (size_t i = 0; i < 40; ++i) {
        // With a plain < a NaN would seem equal to both 1 and 2 although 1 < 2. Such an order
        // breaks what the standard sorts require and makes their behavior undefined.
        EXPECT_FALSE(areTracksInIncreasingOrder(*tracks[i], *tracks[i], SortType::duration, true));
        for (size_t j = 0; j < 40; ++j) {
            for (size_t k = 0; k < 40; ++k) {
                if (areTracksInIncreasingOrder(*tracks[i], *tracks[j], SortType::duration, true) &&
                    areTracksInIncreasingOrder(*tracks[j], *tracks[k], SortType::duration, true)) {
                    // ASSERT ends the test at the first bad triple, out of 64,000 tried.
                    ASSERT_TRUE(areTracksInIncreasingOrder(*tracks[i], *tracks[k], SortType::duration, true));
                }
            }
        }
    }
    sortTracks(tracks, SortType::duration, true);
    // Unusable durations first, then finite ones in order.
    bool seenFinite = false;
    // The lowest finite double, so the first finite duration passes the comparison below.
    double last = -std::numeric_limits<double>::max();
    for (const auto& t : tracks) {
        if (!std::isfinite(t->duration())) {
            // Once a finite duration has been seen, no unusable one may follow.
            EXPECT_FALSE(seenFinite);
            continue;
        }
        seenFinite = true;
        EXPECT_GE(t->duration(), last);
        last = t->duration();
    }
}

TEST(TrackSorting, StoredSortSettings) {
    // Custom orders 1 and 0 run against the input order. The stored name customOrder still gives
    // b, a, so it keeps the list as it stands instead of sorting by that field. Unknown, wrongly
    // cased and empty names do the same.
    const Tracks tracks{track("b", 1), track("a", 0)};
    for (const char* stored : {"customOrder", "rating", "Title", ""})
        EXPECT_EQ(titles(sortedPlaylistTracks(tracks, QString::fromLatin1(stored), true)), QStringList({"b", "a"}))
            << stored;
    EXPECT_EQ(titles(sortedPlaylistTracks(tracks, QStringLiteral("title"), true)), QStringList({"a", "b"}));
    EXPECT_EQ(titles(tracks), QStringList({"b", "a"}));  // the input is left alone
}

TEST(TrackSorting, RawValuesAndDisplayNameKeys) {
    EXPECT_EQ(fromRawValue<SortType>(QStringLiteral("dateAdded")), SortType::dateAdded);
    // Raw values match by exact case.
    EXPECT_EQ(fromRawValue<SortType>(QStringLiteral("DateAdded")), std::nullopt);
    EXPECT_EQ(displayNameKey(SortType::fileName), QStringLiteral("sort.byFileName"));
    EXPECT_EQ(displayNameKey(SortType::customOrder), QStringLiteral("sort.customOrder"));
}

}  // namespace
}  // namespace corvanel
