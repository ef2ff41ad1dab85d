#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace corvanel {

// Rules of the track metadata editor that need no widgets.
class TrackMetadataEditLogic {
public:
    // What the year field keeps of typed or pasted text: decimal digits of
    // any script as ASCII digits, at most four; signs, letters, fractions
    // and other numerals (Roman, superscripts) go.
    static QString filteredYearText(const QString& text);
    // The year to store: none for an empty field (the year is cleared), the
    // number otherwise.
    static std::optional<qint16> yearValue(const QString& fieldText);
};

}  // namespace corvanel
