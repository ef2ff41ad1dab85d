#include "ui/kit/ReadingDirection.h"

#include <QFontMetrics>

namespace corvanel::ReadingDirection {

QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width,
               Qt::LayoutDirection paragraph) {
    // The cut is logical: the ellipsis follows the last character kept, and
    // the isolate shows it at the end of the text's own reading.
    return TextDirection::isolated(metrics.elidedText(text, mode, width), paragraph);
}

}  // namespace corvanel::ReadingDirection
