#pragma once

#include <QString>

namespace corvanel {

// A count's text as the tables give it for that count's form ("%d songs",
// "1 track"): its "%d" filled with the number as written.
inline QString countText(QString format, const QString& number) {
    const qsizetype at = format.indexOf(QLatin1String("%d"));
    if (at >= 0)
        format.replace(at, 2, number);
    return format;
}

}  // namespace corvanel
