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

// Numbers with a neutral between them ("00:12–00:15", "3 4"): without a
// strong letter a right-to-left paragraph would put them in reverse order. A
// single separator between digits ("0:45", "127.0.0.1") keeps them together.
bool isNumericRun(const QString& text) {
    bool digit = false;
    bool neutralAfterDigit = false;
    int isolates = 0;  // a part set apart already keeps its own order
    for (const QChar c : text) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirLRI || direction == QChar::DirRLI || direction == QChar::DirFSI) {
            ++isolates;
            continue;
        }
        if (direction == QChar::DirPDI) {
            isolates = std::max(0, isolates - 1);
            continue;
        }
        if (isolates > 0)
            continue;
        switch (direction) {
        case QChar::DirEN:
        case QChar::DirAN:
            if (neutralAfterDigit)
                return true;
            digit = true;
            break;
        case QChar::DirON:
        case QChar::DirWS:
        case QChar::DirS:
            neutralAfterDigit = digit;
            break;
        default: break;
        }
    }
    return false;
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
