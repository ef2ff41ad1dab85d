/*
 * Converts UUIDs to and from one fixed 36-character form, written digit by digit from the id's
 * fields and checked character by character before parsing.
 */
#include "platform/text/UuidText.h"

#include <cstdint>

namespace corvanel {

void writeUuidText(const QUuid& id, char out[36]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int at = 0;
    // Writes the highest digit first and keeps leading zeros: 0x1F in 4 digits uses shifts 12, 8,
    // 4 and 0 and gives "001F".
    const auto put = [&](std::uint64_t value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            out[at++] = kDigits[(value >> shift) & 0xF];
    };
    put(id.data1, 8);
    out[at++] = '-';
    put(id.data2, 4);
    out[at++] = '-';
    put(id.data3, 4);
    out[at++] = '-';
    put(std::uint64_t(id.data4[0]) << 8 | id.data4[1], 4);
    out[at++] = '-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
}

QString uuidText(const QUuid& id) {
    // Holds no terminating zero, so the length is passed explicitly below.
    char text[36];
    writeUuidText(id, text);
    return QString::fromLatin1(text, 36);
}

std::optional<QUuid> uuidFromText(const QString& text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these indexes.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const QChar c = text[i];
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

}  // namespace corvanel
