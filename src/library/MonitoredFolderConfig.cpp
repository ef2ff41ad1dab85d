/*
 * Turns the map of monitored folders into JSON and back, with dates held as seconds from a 2001
 * reference date. Encoding builds one record for each map entry; decoding parses the whole text
 * first and then hands the members one at a time to decodeRecord. A DecodingError thrown inside
 * decodeRecord is caught in the member loop, so a bad record costs itself and not its neighbours.
 * Both directions must agree on the member names, the date offset and which members may be absent.
 */
#include "library/MonitoredFolderConfig.h"

#include "platform/text/JsonDecoding.h"
#include "platform/text/UuidText.h"

#include <cmath>

namespace corvanel {
namespace {

constexpr double kReferenceDateOffset = 978307200.0;  // 2001-01-01 in Unix seconds

// Keeps milliseconds as a fraction: 2001-01-01 00:00:10.500 UTC is 978307210500 ms, which gives
// 10.5. Dates before 2001 come out negative.
double referenceSeconds(const QDateTime& date) { return date.toMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset; }

QDateTime fromReferenceSeconds(double seconds) {
    // The sum can land just below a whole millisecond in binary floating point. Rounding brings it
    // back, where a plain cast would cut it off and give a date one millisecond early.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kReferenceDateOffset) * 1000.0)), Qt::UTC);
}

QDateTime requiredDate(const json::Json& object, const char* key, const QString& path) {
    const std::optional<double> seconds = json::optionalNumber(object, key, path);
    if (!seconds)
        throw DecodingError(DecodingError::Kind::keyNotFound, json::childPath(path, key), QStringLiteral("missing date"));
    return fromReferenceSeconds(*seconds);
}

MonitoredFolderConfig decodeRecord(const json::Json& value, const QString& path) {
    json::expectObject(value, path);
    MonitoredFolderConfig config;
    config.folderPath = json::requiredString(value, "folderPath", path);
    const QString bookmark = json::requiredString(value, "bookmarkData", path);
    // Without the abort flag Qt skips characters outside the Base64 alphabet, and damaged text
    // would come back as different bytes instead of an error.
    const auto decoded = QByteArray::fromBase64Encoding(bookmark.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, "bookmarkData"),
                            QStringLiteral("not Base64"));
    config.bookmarkData = *decoded;
    const json::Json& ids = json::requiredArray(value, "playlistIDs", path);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const QString text = json::stringValue(ids[i], json::indexPath(json::childPath(path, "playlistIDs"), i));
        const QUuid id = QUuid::fromString(text);
        // QUuid::fromString gives the null UUID for text it cannot parse, so this one test covers
        // malformed ids. A single bad id rejects the whole record.
        if (id.isNull())
            throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, "playlistIDs"),
                                QStringLiteral("not a UUID"));
        config.playlistIDs.insert(id);
    }
    config.createdDate = requiredDate(value, "createdDate", path);
    if (const auto scanned = json::optionalNumber(value, "lastScannedDate", path))
        config.lastScannedDate = fromReferenceSeconds(*scanned);
    // An absent member keeps the default of true, which matches encode leaving it out in that
    // case.
    if (const auto it = value.find("includesSubfolders"); it != value.end()) {
        if (!it->is_boolean())
            throw DecodingError(DecodingError::Kind::typeMismatch, json::childPath(path, "includesSubfolders"),
                                QStringLiteral("not a Boolean"));
        config.includesSubfolders = it->get<bool>();
    }
    return config;
}

}  // namespace

QByteArray MonitoredFolderConfig::encode(const QMap<QString, MonitoredFolderConfig>& configs) {
    json::Json top = json::Json::object();
    for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
        const MonitoredFolderConfig& c = it.value();
        json::Json record = json::Json::object();
        record["folderPath"] = c.folderPath.toStdString();
        record["bookmarkData"] = c.bookmarkData.toBase64().toStdString();
        json::Json ids = json::Json::array();
        for (const QUuid& id : c.playlistIDs)
            ids.push_back(uuidText(id).toStdString());
        record["playlistIDs"] = ids;
        record["createdDate"] = referenceSeconds(c.createdDate);
        if (c.lastScannedDate)
            record["lastScannedDate"] = referenceSeconds(*c.lastScannedDate);
        if (!c.includesSubfolders)
            record["includesSubfolders"] = false;
        top[it.key().toStdString()] = record;
    }
    return QByteArray::fromStdString(top.dump());
}

std::optional<QMap<QString, MonitoredFolderConfig>> MonitoredFolderConfig::decode(const QByteArray& data,
                                                                                  QStringList* skipped) {
    json::Json top;
    try {
        top = json::parse(data);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    // Valid JSON of another kind, such as an array, gives nothing, while an empty object gives an
    // empty map; callers can tell the two apart.
    if (!top.is_object())
        return std::nullopt;
    QMap<QString, MonitoredFolderConfig> configs;
    for (auto it = top.begin(); it != top.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        try {
            configs.insert(key, decodeRecord(it.value(), key));
        } catch (const DecodingError&) {
            if (skipped)
                *skipped << key;
        }
    }
    return configs;
}

}  // namespace corvanel
