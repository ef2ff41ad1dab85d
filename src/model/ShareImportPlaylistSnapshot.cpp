/*
 * Converts playlist summaries to and from JSON through nlohmann::json, without letting bad data
 * escape as an exception. Encoding repairs invalid text and goes on, whereas decoding is all or
 * nothing: one bad record discards the whole list, and an empty array gives an empty list, not a
 * failure.
 */
#include "model/ShareImportPlaylistSnapshot.h"

#include "platform/text/UuidText.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace corvanel {

QByteArray ShareImportPlaylistSnapshot::encode(const QList<ShareImportPlaylistSnapshot>& snapshots) {
    // nlohmann::json keeps object keys sorted.
    nlohmann::json array = nlohmann::json::array();
    for (const ShareImportPlaylistSnapshot& s : snapshots) {
        nlohmann::json object;
        object["id"] = uuidText(s.id).toStdString();
        object["name"] = s.name.toStdString();
        object["trackCount"] = s.trackCount;
        array.push_back(std::move(object));
    }
    // Replacement instead of an exception for text that is not valid UTF-8.
    return QByteArray::fromStdString(array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<QList<ShareImportPlaylistSnapshot>> ShareImportPlaylistSnapshot::decode(const QByteArray& json) {
    // The last argument turns parse exceptions off; malformed input yields a discarded value,
    // tested next.
    const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_array())
        return std::nullopt;
    QList<ShareImportPlaylistSnapshot> result;
    for (const nlohmann::json& item : root) {
        if (!item.is_object())
            return std::nullopt;
        const auto id = item.find("id");
        const auto name = item.find("name");
        const auto count = item.find("trackCount");
        if (id == item.end() || name == item.end() || count == item.end())
            return std::nullopt;
        if (!id->is_string() || !name->is_string() || !count->is_number_integer())
            return std::nullopt;
        const std::optional<QUuid> uuid = uuidFromText(QString::fromStdString(id->get<std::string>()));
        if (!uuid)
            return std::nullopt;
        // is_number_integer() also accepts unsigned values above the signed range.
        // 9223372036854775807 passes, but 9223372036854775808 is refused here, because
        // get<qint64>() would turn it negative.
        if (count->is_number_unsigned() &&
            count->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        result.append({*uuid, QString::fromStdString(name->get<std::string>()), count->get<qint64>()});
    }
    return result;
}

}  // namespace corvanel
