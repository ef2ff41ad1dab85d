#include "transcription/SubtitleTextDecoder.h"

#include "transcription/UnicodeText.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace corvanel {
namespace {

// Decodes with the named ICU converter; with `strict` any malformed or
// unmappable sequence fails the whole decoding.
std::optional<QString> convert(const char* converterName, const char* data, qsizetype size, bool strict) {
    if (size > std::numeric_limits<int32_t>::max() / 2)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    if (strict) {
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    QString out(size + 1, Qt::Uninitialized);  // UTF-16 never needs more units than bytes here
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<char16_t*>(out.data()), int32_t(out.size()), data,
                                         int32_t(size), &status);
    ucnv_close(converter);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    out.truncate(length);
    return out;
}

// Byte order of UTF-16 without a byte-order mark, when NUL bytes show it:
// text that is largely ASCII (timing lines at least) has a zero in the high
// byte of most units, and none in the low bytes.
std::optional<const char*> utf16ByNulPattern(const QByteArray& bytes) {
    const qsizetype pairs = bytes.size() / 2;
    if (pairs == 0)
        return std::nullopt;
    qsizetype evenZero = 0, oddZero = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        evenZero += bytes[2 * i] == 0 ? 1 : 0;
        oddZero += bytes[2 * i + 1] == 0 ? 1 : 0;
    }
    if (oddZero * 5 >= pairs * 2 && evenZero * 8 <= oddZero)
        return "UTF-16LE";
    if (evenZero * 5 >= pairs * 2 && oddZero * 8 <= evenZero)
        return "UTF-16BE";
    return std::nullopt;
}

bool usable(const std::optional<QString>& text) { return text && !text::isBlank(*text); }

// The detector looks at no more than this; a subtitle file says what it is
// long before its end.
constexpr int32_t kDetectionSampleBytes = 64 * 1024;

// The encodings ICU's charset detector finds in the bytes, most likely first.
// Unicode forms are left out (they were tried already), and ISO Latin-1 is
// read as Windows-1252, its superset, which also maps 0x80-0x9F.
QList<QByteArray> detectedLegacyEncodings(const QByteArray& bytes) {
    // A few bytes outside ASCII say too little to tell encodings apart: the
    // last resort reads them as well as any guess would.
    constexpr int kFewestHighBytes = 4;
    constexpr int32_t kLeastConfidence = 10;  // of ICU's 0 to 100
    const qsizetype sample = std::min<qsizetype>(bytes.size(), kDetectionSampleBytes);
    int high = 0;
    for (qsizetype i = 0; i < sample && high < kFewestHighBytes; ++i)
        high += uchar(bytes[i]) >= 0x80 ? 1 : 0;
    if (high < kFewestHighBytes)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    if (U_FAILURE(status))
        return {};
    // Markup says nothing of the language and only dilutes the statistics.
    ucsdet_enableInputFilter(detector.get(), true);
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(sample), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status))
        return {};
    QList<QByteArray> names;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        if (U_FAILURE(status) || !name || confidence < kLeastConfidence)
            return names;  // the matches come most likely first
        // EBCDIC (IBM420, IBM424) maps every byte and is no subtitle's.
        if (std::strncmp(name, "UTF-", 4) == 0 || std::strncmp(name, "IBM", 3) == 0)
            continue;
        QByteArray n(name);
        if (n == "ISO-8859-1")
            n = "windows-1252";
        if (!names.contains(n))
            names << n;
    }
    return names;
}

}  // namespace

std::optional<QString> decodeSubtitleBytes(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    const auto b0 = uchar(bytes[0]);
    const auto b1 = bytes.size() > 1 ? uchar(bytes[1]) : 0;
    const char* utf16 = nullptr;
    qsizetype skip = 0;
    if (b0 == 0xFF && b1 == 0xFE) {
        utf16 = "UTF-16LE";
        skip = 2;
    } else if (b0 == 0xFE && b1 == 0xFF) {
        utf16 = "UTF-16BE";
        skip = 2;
    } else if (const auto byPattern = utf16ByNulPattern(bytes)) {
        // ASCII in UTF-16 is also valid UTF-8, full of NULs: the pattern wins.
        utf16 = *byPattern;
    }
    if (utf16) {
        const qsizetype size = (bytes.size() - skip) & ~qsizetype(1);
        if (auto text = convert(utf16, bytes.constData() + skip, size, true); usable(text))
            return text;
    }
    if (auto text = convert("UTF-8", bytes.constData(), bytes.size(), true); usable(text))
        return text;
    // Legacy encodings as detected; each must read the whole file cleanly.
    for (const QByteArray& name : detectedLegacyEncodings(bytes))
        if (auto text = convert(name.constData(), bytes.constData(), bytes.size(), true); usable(text))
            return text;
    if (auto text = convert("windows-1252", bytes.constData(), bytes.size(), false); usable(text))
        return text;
    return std::nullopt;
}

}  // namespace corvanel
