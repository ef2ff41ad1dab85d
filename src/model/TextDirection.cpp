#include "model/TextDirection.h"

#include <algorithm>

namespace corvanel::TextDirection {

namespace {
constexpr char16_t kLeftToRightIsolate = u'\u2066';
constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopIsolate = u'\u2069';
}  // namespace

Qt::LayoutDirection of(const QString& text, Qt::LayoutDirection fallback) {
    int isolates = 0;  // characters inside an isolate do not decide
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI: ++isolates; break;
        case QChar::DirPDI: isolates = std::max(0, isolates - 1); break;
        case QChar::DirL:
            if (isolates == 0)
                return Qt::LeftToRight;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (isolates == 0)
                return Qt::RightToLeft;
            break;
        default: break;
        }
    }
    return fallback;
}

QString leftToRight(const QString& text) {
    if (text.isEmpty())
        return text;
    return QChar(kLeftToRightIsolate) + text + QChar(kPopIsolate);
}

namespace {

// Digits joined by something else than digits ("00:12–00:15", "1.2.3"):
// without a strong letter a right-to-left paragraph would reverse its parts.
bool isNumericRun(const QString& text) {
    bool digit = false;
    bool other = false;
    for (const QChar c : text) {
        if (c.direction() == QChar::DirEN || c.direction() == QChar::DirAN)
            digit = true;
        else if (!c.isSpace())
            other = true;
    }
    return digit && other;
}

}  // namespace

QString isolated(const QString& text, Qt::LayoutDirection paragraph) {
    if (text.isEmpty() || paragraph == Qt::LayoutDirectionAuto)
        return text;
    const Qt::LayoutDirection own = of(text, Qt::LayoutDirectionAuto);
    if (paragraph == Qt::RightToLeft) {
        // Addresses, Latin names and times read left to right inside Arabic.
        if (own == Qt::LeftToRight || (own == Qt::LayoutDirectionAuto && isNumericRun(text)))
            return leftToRight(text);
        return text;
    }
    if (own != Qt::RightToLeft)
        return text;
    return QChar(kFirstStrongIsolate) + text + QChar(kPopIsolate);
}

}  // namespace corvanel::TextDirection
