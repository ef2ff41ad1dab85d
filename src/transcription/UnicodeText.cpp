/*
 * Compares, trims, splits and reads numbers from Unicode text. Equality and ordering first try the
 * cheap path, identical strings or text already in NFC, and normalize through ICU only when that
 * doesn't settle it. If ICU's normalizer can't be loaded, texts count as normalized and comparison
 * falls back to their plain code units. The splitters and digit readers work on UTF-16 units and
 * need no normalization.
 */
#include "transcription/UnicodeText.h"

#include <algorithm>
#include <cmath>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvanel::text {
namespace {

// ICU owns the instance, so it must not be deleted. A failed load is remembered as null, and the
// load isn't tried again.
const icu::Normalizer2* nfcNormalizer() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

// Wraps the string's own buffer without copying, so the QString must outlive the result and stay
// unmodified. The `false` says that no terminator is promised.
icu::UnicodeString alias(const QString& s) {
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

bool isNfc(const QString& s) {
    const icu::Normalizer2* n = nfcNormalizer();
    // Answering true here keeps `nfc` from reaching its call through a null normalizer.
    if (!n)
        return true;
    // Pure ASCII is always NFC and by far the common case.
    bool ascii = true;
    for (QChar c : s) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    // ICU may also answer "maybe", for instance when a combining mark is present. That counts as
    // no: it costs a normalization, but a yes is then certain.
    const bool yes = n->quickCheck(alias(s), status) == UNORM_YES;
    return U_SUCCESS(status) && yes;
}

}  // namespace

QString nfc(const QString& s) {
    if (isNfc(s))
        return s;
    const icu::Normalizer2* n = nfcNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = n->normalize(alias(s), status);
    if (U_FAILURE(status))
        return s;
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

bool canonicallyEqual(const QString& a, const QString& b) {
    if (a == b)
        return true;
    // Two NFC texts are equivalent only if identical, which was ruled out above. U+00E9 against
    // "e" plus U+0301 goes on: the second isn't NFC, and both normalize to U+00E9.
    if (isNfc(a) && isNfc(b))
        return false;
    return nfc(a) == nfc(b);
}

bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || canonicallyEqual(*a, *b);
}

// Surrogate pairs are joined before comparing. U+FF5E sorts before U+1F600, though by code units
// 0xFF5E would come after 0xD83D. An unpaired surrogate compares by its own value.
int compareScalars(QStringView a, QStringView b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca = a[i].unicode(), cb = b[j].unicode();
        if (QChar::isHighSurrogate(ca) && i + 1 < a.size() && a[i + 1].isLowSurrogate()) {
            ca = QChar::surrogateToUcs4(a[i].unicode(), a[i + 1].unicode());
            ++i;
        }
        if (QChar::isHighSurrogate(cb) && j + 1 < b.size() && b[j + 1].isLowSurrogate()) {
            cb = QChar::surrogateToUcs4(b[j].unicode(), b[j + 1].unicode());
            ++j;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // All shared scalars matched, so the shorter text comes first: "ab" before "abc".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

int compareCanonical(const QString& a, const QString& b) {
    if (a == b)
        return 0;
    return compareScalars(nfc(a), nfc(b));
}

bool isHorizontalSpace(char16_t c) {
    if (c == u'\t' || c == u' ')
        return true;
    if (c < 0x80)
        return false;
    // Takes in the no-break space U+00A0 and the ideographic space U+3000. The line separator
    // U+2028 has another category and is not horizontal.
    return u_charType(c) == U_SPACE_SEPARATOR;
}

QString trimmedHorizontal(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isHorizontalSpace(s[b].unicode()))
        ++b;
    // Stopping at `b` makes a text of spaces alone come out empty.
    while (e > b && isHorizontalSpace(s[e - 1].unicode()))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

bool isBlank(QStringView s) {
    for (QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

QStringList splitAtNewlines(const QString& s, bool keepEmpty) {
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the end so the last piece is emitted too. With `keepEmpty`, "a\n" gives
    // "a" and "", and an empty text gives one empty piece.
    for (qsizetype i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isNewline(s[i].unicode())) {
            if (keepEmpty || i > start)
                pieces << s.mid(start, i - start);
            start = i + 1;
        }
    }
    return pieces;
}

QStringList splitLines(const QString& s, bool keepEmpty) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isNewline(s[i].unicode())) {
            if (keepEmpty || i > start)
                pieces << s.mid(start, i - start);
            // Skips the LF of a CR LF pair: "a\r\nb" gives "a" and "b", where `splitAtNewlines`
            // puts an empty piece between them. LF followed by CR still counts as two breaks.
            if (i < s.size() && s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    return pieces;
}

double digitsValue(QStringView digits) {
    double value = 0;
    // A character that isn't a digit yields -1 and is taken as 0, yet still shifts the places:
    // "1x2" reads as 102. A double doesn't wrap on long input but loses exactness above 2^53.
    for (QChar c : digits)
        value = value * 10 + std::max(0, c.digitValue());
    return value;
}

// The length sets the scale, so leading zeros count: "05" is 5 / 100 = 0.05. Empty digits give 0 /
// 1 = 0.
double fractionValue(QStringView digits) { return digitsValue(digits) / std::pow(10.0, double(digits.size())); }

}  // namespace corvanel::text
