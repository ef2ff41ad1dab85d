#include "transcription/AlphanumericScalars.h"

#include <unicode/uchar.h>

namespace corvanel {

namespace {

bool isAlphanumeric(char32_t scalar) {
    // ICU's own categories, not u_isalnum: that one leaves out marks, which
    // Devanagari, Thai and combining accents need.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

QString keepAlphanumericScalars(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const char32_t scalar : text.toUcs4()) {
        if (isAlphanumeric(scalar)) kept.append(QString::fromUcs4(&scalar, 1));
    }
    return kept;
}

qsizetype alphanumericScalarCount(qsizetype start, const QString& text) {
    qsizetype count = start;
    for (const char32_t scalar : text.toUcs4()) {
        if (isAlphanumeric(scalar)) ++count;
    }
    return count;
}

}  // namespace corvanel
