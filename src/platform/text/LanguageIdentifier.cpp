/*
 * Picks a language code from the script where that is decisive and asks CLD2 about the rest.
 */
#include "platform/text/LanguageIdentifier.h"

// The CLD2 header uses FILE without including its header.
#include <cstdio>
#include <cld2/public/compact_lang_det.h>

namespace corvanel {
namespace {

constexpr qsizetype kDetectorSample = 64 * 1024;

}  // namespace

QString identifyLanguage(const QString& text) {
    bool hangul = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A single kana settles the answer at once, even after Hangul. Hangul is only noted,
        // because kana may still follow.
        if ((u >= 0x3041 && u <= 0x309F) || (u >= 0x30A0 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF))
            return QStringLiteral("ja");
        if ((u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F))
            hangul = true;
    }
    if (hangul)
        return QStringLiteral("ko");
    // The script scan above covers the whole text; the detector gets at most 65536 UTF-16 units.
    // At up to 3 bytes a unit that is 196608 bytes, well within int.
    const QByteArray utf8 = text.left(kDetectorSample).toUtf8();
    bool reliable = false;
    const CLD2::Language language = CLD2::DetectLanguage(utf8.constData(), int(utf8.size()), true, &reliable);
    if (reliable && language != CLD2::UNKNOWN_LANGUAGE) {
        const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
        // Only the part before the first hyphen is returned, so "zh-Hant" becomes "zh".
        const QString prefix = code.section(u'-', 0, 0);
        if (!prefix.isEmpty() && prefix != QLatin1String("un"))
            return prefix;
    }
    return QStringLiteral("en");
}

}  // namespace corvanel
