#include "model/TextDirection.h"

#include <algorithm>

namespace corvanel::TextDirection {

namespace {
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

QString isolated(const QString& text, Qt::LayoutDirection paragraph) {
    if (text.isEmpty() || paragraph == Qt::LayoutDirectionAuto || of(text, paragraph) == paragraph)
        return text;
    return QChar(kFirstStrongIsolate) + text + QChar(kPopIsolate);
}

}  // namespace corvanel::TextDirection
