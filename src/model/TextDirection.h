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
// `text` set apart (a first-strong isolate) when its own direction is not
// `paragraph`'s; unchanged when it is, or when it has no strong character.
QString isolated(const QString& text, Qt::LayoutDirection paragraph);

}  // namespace TextDirection

}  // namespace corvanel
