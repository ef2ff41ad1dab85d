/*
 * Turns a Now Playing entry into the map that MPRIS clients read. build() starts from the track
 * id, which is present even without an entry, then adds a key for each usable field, so an absent
 * field means an absent key.
 */
#include "platform/desktop/MprisMetadata.h"

#include <QDBusObjectPath>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace corvanel {

qlonglong MprisMetadata::microseconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    // The clamp keeps the product at 9.0e18 at most, inside the 64-bit range; 2.5 seconds gives
    // 2500000.
    return qlonglong(std::llround(std::clamp(seconds, -9.0e12, 9.0e12) * 1e6));
}

QString MprisMetadata::trackID(const std::optional<NowPlayingInfo>& info) {
    if (!info || !info->persistentID)
        return QString::fromLatin1(kNoTrack);
    // Sixteen padded hex digits give every id one fixed-width path: 255 ends in 00000000000000ff.
    return QStringLiteral("/org/mpris/MediaPlayer2/kavio/track/%1")
        .arg(QString::number(*info->persistentID, 16).rightJustified(16, QLatin1Char('0')));
}

QVariantMap MprisMetadata::build(const std::optional<NowPlayingInfo>& info) {
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackID(info))));
    if (!info)
        return m;
    if (info->title)
        m.insert(QStringLiteral("xesam:title"), *info->title);
    if (info->artist)
        m.insert(QStringLiteral("xesam:artist"), QStringList{*info->artist});
    if (info->albumTitle)
        m.insert(QStringLiteral("xesam:album"), *info->albumTitle);
    const auto& length = info->playbackDuration;
    if (length && std::isfinite(*length) && *length > 0)
        m.insert(QStringLiteral("mpris:length"), microseconds(*length));
    if (info->artworkFile && !info->artworkFile->isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(*info->artworkFile).toString(QUrl::FullyEncoded));
    return m;
}

}  // namespace corvanel
