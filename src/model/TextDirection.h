#pragma once

#include <QString>
#include <Qt>

namespace corvanel {

// Texts that read in a direction of their own (a Latin name in an Arabic
// sentence, an Arabic title in an English one, ".ogg" after Arabic words)
// keep it when set apart from the paragraph around them, so a leading dot, a
// closing bracket or an ellipsis stays where that text puts it.
namespace TextDirection {

// The direction of the first strong character outside any isolate;
// `fallback` when there is none.
Qt::LayoutDirection of(const QString& text, Qt::LayoutDirection fallback);
// `text` set apart when its own direction is not `paragraph`'s: inside a
// right-to-left paragraph a left-to-right isolate (also for numbers with a
// neutral between them, such as a time range), inside a left-to-right one a
// first-strong isolate; unchanged otherwise (a lone number or time stays as it
// is).
QString isolated(const QString& text, Qt::LayoutDirection paragraph);
// `text` as a left-to-right isolate wherever it stands (a time range, an
// address).
QString leftToRight(const QString& text);

}  // namespace TextDirection

}  // namespace corvanel
