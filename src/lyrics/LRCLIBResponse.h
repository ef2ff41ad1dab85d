#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace corvanel {

// One lyrics record of the LRCLIB API. Every field is optional: an absent key
// and null both leave it absent, a value of another JSON type fails the
// decoding (DecodingError), other keys are ignored.
struct LRCLIBResponse {
    std::optional<qint64> id;
    std::optional<QString> trackName;
    std::optional<QString> artistName;
    std::optional<QString> albumName;
    std::optional<double> duration;  // seconds
    std::optional<QString> plainLyrics;
    std::optional<QString> syncedLyrics;  // LRC text

    // `path` names the value in error messages.
    static LRCLIBResponse decode(const nlohmann::ordered_json& object, const QString& path = QString());
    // Absent fields are left out.
    nlohmann::ordered_json encode() const;
};

}  // namespace corvanel
