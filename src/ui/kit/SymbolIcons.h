#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace corvanel {

// The one table from the interface's symbol names ("play.fill", "pin",
// "chevron.down" ...) to icons of the packaged Adwaita icon theme, drawn in
// one monochrome symbolic style and tinted with any colour (its alpha fades
// the icon). A name whose outline form the theme lacks is drawn as the outline
// of its filled form's mask. Asking for a name that is not in the table is a
// programming error: it draws nothing and logs a warning (and fails the icon
// test). Main thread only.
class SymbolIcons {
public:
    // Whether the table holds the name and its theme file is installed.
    static bool contains(const QString& name);
    static QStringList names();
    // The SVG file drawn for the name (its filled form for derived outlines);
    // empty for an unknown name.
    static QString filePath(const QString& name);
    // True when the name is drawn as the outline of another entry.
    static bool isDerivedOutline(const QString& name);

    // The symbol in `color` at `size` logical pixels and `devicePixelRatio`.
    // Cached; null for an unknown name.
    static QImage image(const QString& name, const QSize& size, const QColor& color, qreal devicePixelRatio = 1.0);
    static QPixmap pixmap(const QString& name, const QSize& size, const QColor& color, qreal devicePixelRatio = 1.0);
    // An icon for menus, the status item and buttons (16, 22, 32, 64 px).
    static QIcon icon(const QString& name, const QColor& color);
};

}  // namespace corvanel
