#pragma once

#include <QString>
#include <QStringList>

namespace corvanel {

// The themes the application ships, by identifier. Every theme in the
// catalogue is available to the user.
class AppThemeCatalog {
public:
    // The default theme, also used for identifiers the catalogue does not hold.
    static QString defaultThemeID();
    // Catalogue identifiers in display order.
    static const QStringList& themeIDs();
    // Exact, case-sensitive lookup.
    static bool contains(const QString& themeID);
    // `themeID` when the catalogue holds it, otherwise the default theme
    // (identifiers of earlier versions such as "system" included).
    static QString normalizedThemeID(const QString& themeID);
};

}  // namespace corvanel
