#include "ui/library/TrackMetadataEditLogic.h"

namespace corvanel {

QString TrackMetadataEditLogic::filteredYearText(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (out.size() == 4)
            break;
        // digitValue also answers for superscripts and circled numbers; only
        // decimal digits (category Nd) count.
        if (c.category() == QChar::Number_DecimalDigit && c.digitValue() >= 0)
            out += QChar(u'0' + c.digitValue());
    }
    return out;
}

std::optional<qint16> TrackMetadataEditLogic::yearValue(const QString& fieldText) {
    const QString digits = filteredYearText(fieldText);
    if (digits.isEmpty())
        return std::nullopt;
    return qint16(digits.toInt());
}

}  // namespace corvanel
