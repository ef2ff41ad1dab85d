#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// One search of an online lyrics provider: a variant's title and artist and
// what the track itself says about album, duration and file.
struct LyricsSearchRequest {
    QString title;
    QString artist;
    std::optional<QString> album;    // trimmed, never empty
    std::optional<double> duration;  // seconds, finite and > 0
    std::optional<QString> fileName;  // last path component, extension included
};

}  // namespace corvanel
