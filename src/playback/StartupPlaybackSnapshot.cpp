/*
 * Keeps one record of the last track in the user defaults as JSON and decides whether it may stay
 * there. On the write side persist() fills a record from the source, clamps its times, asks
 * retentionDecision() and calls store(), which goes through encode(); a refusal at any of these
 * steps clears the key. On the read side load() fetches the bytes and decode() checks them, so
 * callers get a complete record or nothing. The helpers in the unnamed namespace convert dates,
 * ids and Base64 and enforce the stored format.
 */
#include "playback/StartupPlaybackSnapshot.h"

#include "platform/defaults/UserDefaults.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

using Json = nlohmann::ordered_json;

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;
// About 3,000 years either side: anything further is not a real moment and
// would overflow the conversion to milliseconds.
constexpr double kMaxDateSeconds = 1.0e11;

QString key() { return QString::fromLatin1(StartupPlaybackSnapshot::kDefaultsKey); }

std::optional<double> secondsSinceReference(const QDateTime& date) {
    if (!date.isValid())
        return std::nullopt;
    // Half a second past the reference date gives 0.5; earlier dates give negative numbers.
    return double(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    // Must come before the rounding, since llround has no defined result for NaN or values beyond
    // 64 bits. For 1.5 seconds the line below yields 1500 + 978307200000 ms.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceDateMSecs, Qt::UTC);
}

bool isHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// The 36-character 8-4-4-4-12 form, hexadecimal digits of either case; no braces.
std::optional<QUuid> uuidFromText(const QString& text) {
    // The shape is checked by hand because QUuid::fromString also takes braces and reports failure
    // only as a null id. The length test also keeps the indexing below in bounds.
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHex(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Member readers: each returns false when the member breaks the format.
// A missing member or null leaves an optional field absent.
const Json* member(const Json& object, const char* name) {
    // The returned pointer refers into the object and is good only while that object lives
    // unchanged.
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool readString(const Json& object, const char* name, std::optional<QString>& out) {
    const Json* value = member(object, name);
    // Success with the output left empty means absent, so decode() has to test required members
    // itself.
    if (!value)
        return true;
    if (!value->is_string())
        return false;
    out = QString::fromStdString(value->get_ref<const std::string&>());
    return true;
}

bool readNumber(const Json& object, const char* name, std::optional<double>& out) {
    const Json* value = member(object, name);
    if (!value)
        return true;
    if (!value->is_number())
        return false;
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return false;  // a number too large for a double
    out = number;
    return true;
}

bool readDate(const Json& object, const char* name, std::optional<QDateTime>& out) {
    std::optional<double> seconds;
    if (!readNumber(object, name, seconds))
        return false;
    if (!seconds)
        return true;
    // A date that is present but out of range fails the whole record instead of reading as absent.
    out = dateFromReferenceSeconds(*seconds);
    return out.has_value();
}

bool readBase64(const Json& object, const char* name, std::optional<QByteArray>& out) {
    std::optional<QString> text;
    if (!readString(object, name, text))
        return false;
    if (!text)
        return true;
    // The decoder itself tolerates missing padding. One byte must arrive as "QQ==", while "QQ" has
    // length 2 and is refused; an empty text passes and gives present but empty data.
    if (text->size() % 4 != 0)
        return false;  // padding is required
    const auto decoded = QByteArray::fromBase64Encoding(
        text->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    out = decoded.decoded;
    return true;
}

}  // namespace

std::optional<QByteArray> StartupPlaybackSnapshot::encode() const {
    const auto updated = secondsSinceReference(updatedAt);
    // JSON has no NaN or infinity and the library would write null, which decode() takes as a
    // missing required member. Refusing here keeps such unreadable records out of the defaults.
    if (!std::isfinite(lastPosition) || !std::isfinite(duration) || !updated)
        return std::nullopt;
    std::optional<double> stopped;
    // An invalid stop date fails the encoding; it is not silently dropped, as that would turn it
    // into "never stopped".
    if (lastUserStoppedAt) {
        stopped = secondsSinceReference(*lastUserStoppedAt);
        if (!stopped)
            return std::nullopt;
    }
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of members in the stored bytes.
    Json object = Json::object();
    object["trackID"] = uuidText(trackID).toStdString();
    if (playlistID)
        object["playlistID"] = playlistID->toStdString();
    object["backend"] = rawValue(backend).toStdString();
    if (fileURLString)
        object["fileURLString"] = fileURLString->toStdString();
    if (bookmarkData)
        object["bookmarkData"] = bookmarkData->toBase64().toStdString();
    object["lastPosition"] = lastPosition;
    object["duration"] = duration;
    object["playMode"] = playMode.toStdString();
    if (stopped)
        object["lastUserStoppedAt"] = *stopped;
    object["updatedAt"] = *updated;
    // Replacement keeps invalid UTF-16 in a text from making dump() throw.
    return QByteArray::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<StartupPlaybackSnapshot> StartupPlaybackSnapshot::decode(const QByteArray& json) {
    if (json.size() > kMaxStoredBytes)
        return std::nullopt;
    // The last argument turns exceptions off. Malformed text then yields a discarded value, which
    // the object test below rejects along with arrays and plain values.
    const Json object = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;

    StartupPlaybackSnapshot s;
    std::optional<QString> trackText, backendText, playModeText;
    std::optional<double> position, length;
    std::optional<QDateTime> updated;
    if (!readString(object, "trackID", trackText) || !readString(object, "playlistID", s.playlistID) ||
        !readString(object, "backend", backendText) || !readString(object, "fileURLString", s.fileURLString) ||
        !readBase64(object, "bookmarkData", s.bookmarkData) || !readNumber(object, "lastPosition", position) ||
        !readNumber(object, "duration", length) || !readString(object, "playMode", playModeText) ||
        !readDate(object, "lastUserStoppedAt", s.lastUserStoppedAt) || !readDate(object, "updatedAt", updated))
        return std::nullopt;
    // The readers accept absent members, so the required ones are tested here. The playlist, file
    // URL, bookmark and stop date may stay empty.
    if (!trackText || !backendText || !position || !length || !playModeText || !updated)
        return std::nullopt;

    const auto id = uuidFromText(*trackText);
    const auto backend = fromRawValue<StartupPlaybackBackend>(*backendText);
    if (!id || !backend)
        return std::nullopt;
    s.trackID = *id;
    s.backend = *backend;
    // The length is settled first because the position is limited against it.
    s.duration = clampedDuration(*length);
    s.lastPosition = clampedPosition(*position, s.duration);
    s.playMode = *playModeText;
    s.updatedAt = *updated;
    return s;
}

std::optional<StartupPlaybackSnapshot> StartupPlaybackSnapshot::load(const UserDefaults& defaults) {
    const QVariant value = defaults.value(key());
    if (!value.isValid() || value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return decode(value.toByteArray());
}

bool StartupPlaybackSnapshot::store(UserDefaults& defaults) const {
    const auto bytes = encode();
    if (!bytes) {
        remove(defaults);
        return false;
    }
    defaults.setValue(key(), *bytes);
    return true;
}

void StartupPlaybackSnapshot::remove(UserDefaults& defaults) { defaults.remove(key()); }

// A record that cannot be decoded matches no track and is left in place.
void StartupPlaybackSnapshot::removeIfReferencing(const QUuid& trackID, UserDefaults& defaults) {
    const auto stored = load(defaults);
    if (stored && stored->trackID == trackID)
        remove(defaults);
}

// The stop test comes first and overrides the others: a remote stream stopped 300 s ago is kept,
// but at exactly 600 s it is no longer recent and falls to the backend test. A file reference
// counts only for the audio backend.
StartupSnapshotRetention StartupPlaybackSnapshot::retentionDecision(const QDateTime& now) const {
    // A stop in the future (a negative difference) also counts as recent.
    if (lastUserStoppedAt && lastUserStoppedAt->msecsTo(now) < kRecentStopSeconds * 1000)
        return StartupSnapshotRetention::recentlyStoppedByUser;
    if (backend != StartupPlaybackBackend::audio)
        return StartupSnapshotRetention::nonAudioBackend;
    return hasFileReference() ? StartupSnapshotRetention::audioWithFileReference
                              : StartupSnapshotRetention::audioWithoutFileReference;
}

double StartupPlaybackSnapshot::clampedDuration(double duration) {
    // Infinity included: it cannot be encoded, and a failed write would leave
    // an older record naming another track in place.
    return std::isfinite(duration) && duration > 0 ? duration : 0.0;
}

double StartupPlaybackSnapshot::clampedPosition(double position, double duration) {
    if (!std::isfinite(position))
        return 0.0;
    // An unknown length sets no limit: position 130 with length 120 becomes 120, but with length 0
    // it stays 130. A negative position ends at 0 either way.
    const double limit = std::isfinite(duration) && duration > 0 ? duration : position;
    return std::max(0.0, std::min(position, limit));
}

std::optional<StartupPlaybackSnapshot> StartupPlaybackSnapshot::persist(UserDefaults& defaults, const Source& source,
                                                                        std::optional<QDateTime> stoppedAt,
                                                                        double position, double duration,
                                                                        const QDateTime& now) {
    // Tracks that may not be recorded still clear the key, so the record of an earlier track does
    // not outlive them.
    if (source.playedByStreamingBackend || source.isMusicLibraryTrack || !source.trackID ||
        source.trackID->isNull()) {
        remove(defaults);
        return std::nullopt;
    }
    StartupPlaybackSnapshot s;
    s.trackID = *source.trackID;
    s.playlistID = source.playlistID;
    s.backend = source.backend;
    s.fileURLString = source.fileURLString;
    s.bookmarkData = source.bookmarkData;
    s.duration = clampedDuration(duration);
    s.lastPosition = clampedPosition(position, duration);
    s.playMode = rawValue(source.playMode);
    s.lastUserStoppedAt = std::move(stoppedAt);
    s.updatedAt = now;
    // The decision runs before the write, so a record that is not retained never reaches the
    // defaults. The same moment serves as update time and as reference for the recent stop. When
    // store() fails it has already removed the key, and removing it again changes nothing.
    if (!isRetained(s.retentionDecision(now)) || !s.store(defaults)) {
        remove(defaults);
        return std::nullopt;
    }
    return s;
}

}  // namespace corvanel
