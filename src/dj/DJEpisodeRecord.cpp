/*
 * Writes a whole episode as one JSON object and reads it back. Encoding goes from toJson() to
 * compact bytes, and decoding parses the bytes and hands the tree to fromJson(). The lists
 * delegate to the entry types, and the path passed down lets an error name the exact element. A
 * single bad entry therefore fails the whole record.
 */
#include "dj/DJEpisodeRecord.h"

#include "dj/DJRecordCoding.h"

namespace corvanel {

using namespace djcoding;

namespace {

template <class Entry>
Json array(const QList<Entry>& entries) {
    Json a = Json::array();
    for (const Entry& e : entries)
        a.push_back(e.toJson());
    return a;
}

// Decodes a required list in order, giving each element its own path: a fault in the third track
// is reported at index 2 below "tracks".
template <class Entry>
QList<Entry> entries(const Json& object, const char* key, const QString& path) {
    const Json& a = json::requiredArray(object, key, path);
    const QString arrayPath = json::childPath(path, key);
    QList<Entry> out;
    out.reserve(qsizetype(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        out.append(Entry::fromJson(a[i], json::indexPath(arrayPath, i)));
    return out;
}

}  // namespace

nlohmann::ordered_json DJEpisodeRecord::toJson() const {
    Json j = Json::object();
    j["episodeNumber"] = episodeNumber;
    // Qualified because the member date hides the coding function.
    j["date"] = djcoding::date(date);
    j["intent"] = rawValue(intent).toStdString();
    j["prompt"] = text(prompt);
    // A NaN or infinite duration is written as 0, so such a record does not compare equal after a
    // round trip.
    j["duration"] = number(duration);
    j["tracks"] = array(tracks);
    j["narrations"] = array(narrations);
    j["userTurns"] = array(userTurns);
    // Plain strings have no toJson(), so array() cannot serve here; each note goes through text()
    // to clean lone surrogates.
    Json notes = Json::array();
    for (const QString& note : tasteUpdates)
        notes.push_back(text(note));
    j["tasteUpdates"] = std::move(notes);
    return j;
}

DJEpisodeRecord DJEpisodeRecord::fromJson(const nlohmann::ordered_json& object, const QString& path) {
    DJEpisodeRecord r;
    r.episodeNumber = json::requiredInt64(object, "episodeNumber", path);
    r.date = requiredDate(object, "date", path);
    // Stored by name, so renaming an entry in the DJIntent names makes records with the old text
    // fail to decode.
    r.intent = requiredEnum<DJIntent>(object, "intent", "DJIntent", path);
    r.prompt = json::requiredString(object, "prompt", path);
    r.duration = requiredDouble(object, "duration", path);
    r.tracks = entries<DJEpisodeTrackEntry>(object, "tracks", path);
    r.narrations = entries<DJEpisodeNarrationEntry>(object, "narrations", path);
    r.userTurns = entries<DJEpisodeUserTurnEntry>(object, "userTurns", path);
    r.tasteUpdates = requiredStrings(object, "tasteUpdates", path);
    return r;
}

QByteArray DJEpisodeRecord::encoded() const { return bytes(toJson()); }

DJEpisodeRecord DJEpisodeRecord::decoded(const QByteArray& data) { return fromJson(json::parse(data)); }

}  // namespace corvanel
