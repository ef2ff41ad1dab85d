#pragma once

#include "dj/DJEpisodeNarrationEntry.h"
#include "dj/DJEpisodeTrackEntry.h"
#include "dj/DJEpisodeUserTurnEntry.h"
#include "dj/DJIntent.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace corvanel {

// One DJ session as the listener lived it, in the episode files. Its identity
// is the episode number. Every key is required, the lists also when empty.
struct DJEpisodeRecord {
    qint64 episodeNumber = 0;
    QDateTime date;
    DJIntent intent = DJIntent::custom;
    QString prompt;
    double duration = 0;  // seconds
    QList<DJEpisodeTrackEntry> tracks;
    QList<DJEpisodeNarrationEntry> narrations;
    QList<DJEpisodeUserTurnEntry> userTurns;
    QStringList tasteUpdates;

    qint64 id() const { return episodeNumber; }
    bool operator==(const DJEpisodeRecord&) const = default;

    nlohmann::ordered_json toJson() const;
    static DJEpisodeRecord fromJson(const nlohmann::ordered_json& object, const QString& path = {});
    QByteArray encoded() const;
    // Throws DecodingError; there is no partial record.
    static DJEpisodeRecord decoded(const QByteArray& bytes);
};

}  // namespace corvanel
