#include "model/StoreSchema.h"

#include "model/LearningEntities.h"
#include "model/Playlist.h"
#include "model/Track.h"

namespace corvanel {
namespace {

TableSpec tableFor(const EntityDescription& entity) {
    TableSpec table;
    table.name = entity.name;
    for (const AttributeDescription& a : entity.attributes) {
        if (!a.deferred)
            table.columns.push_back(ColumnSpec{a.name, a.columnDeclaration});
    }
    return table;
}

// One table per large attribute, keyed by the owner's id.
void addSideTables(Schema& schema, const EntityDescription& entity) {
    for (const AttributeDescription& a : entity.attributes) {
        if (!a.deferred)
            continue;
        TableSpec side;
        side.name = a.sideTable(entity.name);
        side.columns = {
            {QStringLiteral("id"), QStringLiteral("TEXT PRIMARY KEY REFERENCES \"%1\"(\"id\") ON DELETE CASCADE "
                                                  "DEFERRABLE INITIALLY DEFERRED")
                                       .arg(entity.name)},
            {QStringLiteral("value"), a.columnDeclaration},
        };
        schema.tables.push_back(side);
    }
}

}  // namespace

const Schema& storeSchema() {
    static const Schema schema = [] {
        Schema s;
        s.version = 1;
        TableSpec track = tableFor(Track::entityDescription());
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackLibraryOrder ON Track (isArchived, displayOrder)");
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackFingerprint ON Track (contentFingerprint)");
        track.indexStatements << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS TrackLocation ON Track (fileURLString)");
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
        membership.tableConstraints << QStringLiteral("PRIMARY KEY (playlistID, trackID)");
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
        addSideTables(s, Track::entityDescription());
        addSideTables(s, Playlist::entityDescription());
        return s;
    }();
    return schema;
}

}  // namespace corvanel
