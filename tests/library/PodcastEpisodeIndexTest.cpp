// The store finds a podcast episode by its feed and GUID, or by its audio
// address, through an index: a refresh never walks the whole library.
#include "LibraryManagerFixture.h"

#include <QFile>
#include <sqlite3.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

class PodcastEpisodeIndexTest : public LibraryManagerFixture {};

// Reads SQLite's plan for a query over its own read-only connection, so the store cannot be
// changed. EXPLAIN QUERY PLAN describes the chosen access path instead of running the query, and
// column 3 of each row holds the readable detail.
QString queryPlan(const QString& storePath, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QString plan;
    if (sqlite3_prepare_v2(db, (QByteArray("EXPLAIN QUERY PLAN ") + sql).constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            plan += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + u'\n';
    }
    // A failed prepare leaves stmt null, which finalize accepts. Finalizing comes before the
    // close, because a connection with a live statement refuses to close.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return plan;
}

TEST_F(PodcastEpisodeIndexTest, EpisodeLookupsUseTheirIndexes) {
    const struct {
        const char* sql;
        const char* index;
    } cases[] = {
        {"SELECT id FROM Track WHERE isPodcastEpisode = 1 AND podcastFeedURLString = 'f' AND podcastGUID = 'g' LIMIT 1",
         "TrackPodcastEpisode"},
        {"SELECT id FROM Track WHERE isPodcastEpisode = 1 AND podcastAudioURLString = 'a' AND "
         "(podcastFeedURLString = 'f' OR podcastFeedURLString IS NULL) LIMIT 1",
         "TrackPodcastAudio"},
        {"SELECT id FROM Track WHERE fileURLString IN ('a', 'b') LIMIT 1", "TrackLocation"},
    };
    for (const auto& c : cases) {
        const QString plan = queryPlan(storePath(), c.sql);
        // A table scan would read SCAN Track, which holds none of the three index names; an empty
        // plan after a failed prepare fails here too.
        EXPECT_TRUE(plan.contains(QString::fromLatin1(c.index))) << c.sql << "\n" << plan.toStdString();
    }
}

}  // namespace
