/*
 * Describes the store's SQL layout as data: entity descriptions become table specs, to which
 * indexes, triggers and an upgrade step are added. Entity tables leave out large attributes, which
 * go to side tables for tracks and playlists. The names of the picture side tables are gathered
 * along the way, and both the triggers and the upgrade need that complete list, so they are built
 * last. Only the upgrade step works on a database; the rest just assembles strings.
 */
#include "model/StoreSchema.h"

#include "model/LearningEntities.h"
#include "model/Playlist.h"
#include "model/Track.h"

namespace corvanel {
namespace {

// Leaves out attributes that are deferred and not inRow. Only Track and Playlist also go through
// addSideTables(), so another entity that gains such an attribute needs a call there too, or the
// attribute has no column anywhere.
TableSpec tableFor(const EntityDescription& entity) {
    TableSpec table;
    table.name = entity.name;
    for (const AttributeDescription& a : entity.attributes) {
        if (!a.deferred || a.inRow)
            table.columns.push_back(ColumnSpec{a.name, a.columnDeclaration});
    }
    return table;
}

// One table per large attribute, keyed by the owner's id. Pictures are
// referenced by hash; the names of their side tables go to `pictureTables`.
void addSideTables(Schema& schema, const EntityDescription& entity, QStringList& pictureTables) {
    for (const AttributeDescription& a : entity.attributes) {
        // The exact opposite of the test in tableFor(), so an attribute is never both in the row
        // and in a side table.
        if (!a.deferred || a.inRow)
            continue;
        TableSpec side;
        side.name = a.sideTable(entity.name);
        // The primary key allows one side row per owner id. The deferred reference is checked at
        // commit, so within a transaction the side row may be written before its owner.
        side.columns = {
            {QStringLiteral("id"), QStringLiteral("TEXT PRIMARY KEY REFERENCES \"%1\"(\"id\") ON DELETE CASCADE "
                                                  "DEFERRABLE INITIALLY DEFERRED")
                                       .arg(entity.name)},
        };
        if (isStoredByContent(a)) {
            side.columns.push_back({QStringLiteral("hash"), QStringLiteral("TEXT")});
            // The release triggers search each picture table by hash; without this index each
            // search would scan the whole table.
            side.indexStatements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (hash)")
                                        .arg(quoteIdentifier(side.name + QStringLiteral("ByHash")),
                                             quoteIdentifier(side.name));
            pictureTables << side.name;
        } else {
            side.columns.push_back({QStringLiteral("value"), a.columnDeclaration});
        }
        schema.tables.push_back(side);
    }
}

// A picture goes when its last reference is deleted or re-pointed (also
// through the cascade of its owner's deletion).
QStringList pictureReleaseTriggers(const QStringList& pictureTables) {
    // Every picture table has to be asked, because tracks and playlists can share a picture:
    // deleting a track's reference must not remove artwork that a playlist still names. The
    // triggers run after the change, so the row that let go no longer counts as a user.
    QStringList stillUsed;
    for (const QString& table : pictureTables)
        stillUsed << QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 WHERE hash = OLD.hash)").arg(quoteIdentifier(table));
    const QString release = QStringLiteral("DELETE FROM %1 WHERE hash = OLD.hash AND %2;")
                                .arg(quoteIdentifier(kArtworkTable), stillUsed.join(QStringLiteral(" AND ")));
    QStringList statements;
    for (const QString& table : pictureTables) {
        statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 WHEN OLD.hash IS NOT NULL "
                                     "BEGIN %3 END")
                          .arg(quoteIdentifier(table + QStringLiteral("Released")), quoteIdentifier(table), release);
        // IS NOT also compares NULL, so clearing a hash counts as a change, where <> would yield
        // NULL and skip the release. Writing the same hash again does nothing.
        statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF hash ON %2 "
                                     "WHEN OLD.hash IS NOT NULL AND OLD.hash IS NOT NEW.hash BEGIN %3 END")
                          .arg(quoteIdentifier(table + QStringLiteral("Replaced")), quoteIdentifier(table), release);
    }
    return statements;
}

// Version 1 kept each row's picture in the side table's "value": every
// distinct picture moves to the shared table once.
bool movePicturesToSharedTable(Database& db, const QStringList& pictureTables) {
    bool moved = false;
    for (const QString& table : pictureTables) {
        // Side tables for pictures are now declared with "hash" alone, so one without "value" has
        // nothing to move.
        if (!db.columnNames(table).contains(QStringLiteral("value"), Qt::CaseInsensitive))
            continue;
        const QString side = quoteIdentifier(table);
        // Must run before the update, which clears "value". Equal pictures give equal hashes, and
        // OR IGNORE skips the repeats: three tracks with the same cover leave one artwork row and
        // three references to it.
        db.exec(QStringLiteral("INSERT OR IGNORE INTO %1 (hash, data) SELECT content_hash(value), value FROM %2 "
                               "WHERE value IS NOT NULL")
                    .arg(quoteIdentifier(kArtworkTable), side));
        db.exec(QStringLiteral("UPDATE %1 SET hash = content_hash(value), value = NULL WHERE value IS NOT NULL")
                    .arg(side));
        // Counts the rows of the update just made, so it has to stay directly behind it. One table
        // with moved rows is enough for a true result.
        moved = moved || db.changes() > 0;
    }
    return moved;
}

}  // namespace

// The declaration must be exactly "BLOB"; with anything added, such as "BLOB NOT NULL", the
// attribute keeps its own "value" column. inRow is not looked at here, so callers test it first.
bool isStoredByContent(const AttributeDescription& attribute) {
    return attribute.deferred && attribute.columnDeclaration == QLatin1String("BLOB");
}

const Schema& storeSchema() {
    // Built on the first call and shared from then on; C++ makes the initialization of a
    // function's static thread-safe.
    static const Schema schema = [] {
        Schema s;
        s.version = 2;
        TableSpec track = tableFor(Track::entityDescription());
        // With isArchived fixed, the index yields tracks already in displayOrder, without a sort.
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackLibraryOrder ON Track (isArchived, displayOrder)");
        // Copies of one file share a fingerprint: with the archive flag in the
        // key, looking for an archived one never walks the live copies.
        track.indexStatements << QStringLiteral("DROP INDEX IF EXISTS TrackFingerprint");
        // Has a name of its own, so that running the drop above again cannot remove it.
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackFingerprintArchived ON Track (contentFingerprint, isArchived)");
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackLocation ON Track (fileURLString)");
        // Each refreshed episode is looked up by these; without them every
        // one would walk the whole library.
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackPodcastEpisode ON Track (podcastFeedURLString, podcastGUID)");
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackPodcastAudio ON Track (podcastAudioURLString)");
        s.tables.push_back(track);
        s.tables.push_back(tableFor(Playlist::entityDescription()));
        TableSpec membership;
        membership.name = QStringLiteral("PlaylistTrack");
        membership.columns = {
            {QStringLiteral("playlistID"),
             QStringLiteral("TEXT NOT NULL REFERENCES \"Playlist\"(\"id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED")},
            {QStringLiteral("trackID"),
             QStringLiteral("TEXT NOT NULL REFERENCES \"Track\"(\"id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED")},
            {QStringLiteral("position"), QStringLiteral("INTEGER NOT NULL")},
        };
        // A track can be in a playlist only once. Positions are not unique, so two rows may share
        // one while tracks are being reordered.
        membership.tableConstraints << QStringLiteral("PRIMARY KEY (playlistID, trackID)");
        // The primary key starts with playlistID and cannot serve a search by track alone, which
        // the cascade from a deleted track needs.
        membership.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS PlaylistTrackByTrack ON PlaylistTrack (trackID)");
        membership.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS PlaylistTrackOrder ON PlaylistTrack (playlistID, position)");
        s.tables.push_back(membership);
        TableSpec segment = tableFor(LearningSegment::entityDescription());
        segment.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS LearningSegmentByTrack ON LearningSegment (trackID, \"order\")");
        s.tables.push_back(segment);
        TableSpec token = tableFor(LearningToken::entityDescription());
        token.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS LearningTokenBySegment ON LearningToken (segmentID)");
        s.tables.push_back(token);
        TableSpec card = tableFor(VocabCard::entityDescription());
        card.indexStatements << QStringLiteral("CREATE INDEX IF NOT EXISTS VocabCardByToken ON VocabCard (tokenID)");
        card.indexStatements << QStringLiteral("CREATE INDEX IF NOT EXISTS VocabCardDue ON VocabCard (dueDate)");
        s.tables.push_back(card);
        // Cards made before they kept their word take it from their token once.
        s.statements << QStringLiteral(
            "UPDATE VocabCard SET word = t.text, lemma = t.lemma, reading = t.reading, sentence = g.text, "
            "trackID = g.trackID FROM LearningToken t LEFT JOIN LearningSegment g ON g.id = t.segmentID "
            "WHERE VocabCard.word IS NULL AND t.id = VocabCard.tokenID");
        // In the unique index below, IFNULL is needed because SQLite treats NULLs as distinct,
        // which would let duplicates in. Once trackID is set, the later parts are '', so a changed
        // title does not make a second row. char(31) keeps joined fields apart: "ab" + "c" differs
        // from "a" + "bc".
        TableSpec stats = tableFor(ListeningStatsDaily::entityDescription());
        stats.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS ListeningStatsByDay ON ListeningStatsDaily (dayStart)");
        // One row per day, activity kind and item: the track id, else the
        // secondary identity, else the source and tags.
        stats.indexStatements << QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS ListeningStatsRowIdentity ON ListeningStatsDaily (dayStart, activityKind, "
            "IFNULL(trackID, ''), "
            "CASE WHEN trackID IS NULL THEN IFNULL(libraryPersistentID, '') ELSE '' END, "
            "CASE WHEN trackID IS NULL AND libraryPersistentID IS NULL THEN sourceKind || char(31) || "
            "IFNULL(titleSnapshot, '') || char(31) || IFNULL(artistSnapshot, '') || char(31) || "
            "IFNULL(albumSnapshot, '') ELSE '' END)");
        s.tables.push_back(stats);
        TableSpec artwork;
        artwork.name = kArtworkTable;
        artwork.columns = {
            {QStringLiteral("hash"), QStringLiteral("TEXT PRIMARY KEY")},
            {QStringLiteral("data"), QStringLiteral("BLOB NOT NULL")},
        };
        s.tables.push_back(artwork);
        QStringList pictureTables;
        // Both calls append to the same list, so each release trigger checks the pictures of
        // tracks and playlists alike.
        addSideTables(s, Track::entityDescription(), pictureTables);
        addSideTables(s, Playlist::entityDescription(), pictureTables);
        // Adds to the statements instead of replacing them, which would lose the VocabCard update
        // set above.
        s.statements = pictureReleaseTriggers(pictureTables) + s.statements;
        // Captures the list by value, since the schema outlives this initializer. The int is
        // ignored: the columns found show what is left to move.
        s.upgrade = [pictureTables](Database& db, int) { return movePicturesToSharedTable(db, pictureTables); };
        return s;
    }();
    return schema;
}

}  // namespace corvanel
