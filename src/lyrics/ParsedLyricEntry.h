#pragma once

#include <QString>

namespace corvanel {

// One time tag of an LRC line as read: its time and the line's text.
struct ParsedLyricEntry {
    double timestamp = 0;
    QString text;
    bool isTranslation = false;

    bool operator==(const ParsedLyricEntry&) const = default;
};

}  // namespace corvanel
