#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

class QJsonObject;

namespace corvanel {

// The station directory's host (lower case), from the site origins; empty
// when none is set up.
QString radioTVDirectoryHost();
// The directory's front page; empty when none is set up.
QUrl radioTVStartURL();
// The directory's host, or that host with "www." in front.
bool isRadioTVDirectoryHost(const std::optional<QString>& host);

enum class RadioTVStationKind { radio, tv };

// One way to play a station.
struct RadioTVStream {
    QUrl url;
    std::optional<QString> userAgent;
    std::optional<QString> referrer;
    std::optional<QString> quality;
    std::optional<qint64> bitrate;

    static std::optional<RadioTVStream> decode(const QJsonObject& object);
    bool operator==(const RadioTVStream&) const = default;
};

// A station the directory's page handed over.
struct RadioTVStation {
    // Only the first streams of a record are read.
    static constexpr int kMaximumStreams = 100;
    static constexpr int kMaximumNameCharacters = 200;

    QString id;
    QString name;
    RadioTVStationKind kind = RadioTVStationKind::radio;
    std::optional<QUrl> logoURL;
    std::optional<QString> subtitle;
    std::vector<RadioTVStream> streams;  // never empty

    // A station from a message body; nothing unless the message came from
    // the directory's main frame and the record holds an id, a name and at
    // least one usable stream.
    static std::optional<RadioTVStation> decode(const QJsonValue& body, bool isMainFrame,
                                                const std::optional<QString>& originHost);
    // The title of the track for `stream`: the bare name for a one-stream
    // station, else the name with the stream's quality, bitrate or position.
    QString trackTitle(const RadioTVStream& stream) const;

    bool operator==(const RadioTVStation&) const = default;
};

}  // namespace corvanel
