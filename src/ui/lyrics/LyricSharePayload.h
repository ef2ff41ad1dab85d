#pragma once

#include "ui/lyrics/LyricShareLine.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

// What the lyric share view starts from: the track's facts and its lines.
struct LyricSharePayload {
    QUuid id = QUuid::createUuid();
    std::optional<QString> trackObjectID;  // the stored track's object URI
    QString title;
    QString artist;
    std::optional<QString> album;
    std::optional<QByteArray> artworkData;
    QList<LyricShareLine> lines;
    double currentTime = 0;

    // The title trimmed, or `unknownTitle` (the interface's "track.unknown.title")
    // when blank or the stage's "Unknown Title".
    static QString resolvedTitle(const QString& title, const QString& unknownTitle);
};

}  // namespace corvanel
