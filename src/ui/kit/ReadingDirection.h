#pragma once

#include <QString>
#include <Qt>

class QFontMetrics;

namespace corvanel {

// Texts that read in a direction of their own (a Latin name in the Arabic
// interface, an Arabic title in the English one, a ".lrc" after Arabic words)
// keep it: cut at the end of their own reading and set apart from the
// paragraph around them, so the ellipsis, a leading dot or a closing bracket
// stays where that text puts it.
namespace ReadingDirection {

// The direction of the first strong character; `fallback` when none is.
Qt::LayoutDirection of(const QString& text, Qt::LayoutDirection fallback);
// `text` set apart (first-strong isolate) when its own direction is not
// `paragraph`'s; unchanged otherwise.
QString isolated(const QString& text, Qt::LayoutDirection paragraph);
// `text` elided to `width` as `mode` says, counted in its own reading order,
// then set apart as `isolated` does.
QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width,
               Qt::LayoutDirection paragraph);

}  // namespace ReadingDirection

}  // namespace corvanel
