/*
 * Answers which theme ids exist and replaces unknown ones with "classicGreen", using a fixed list
 * that matches the ids and order of AppTheme::catalogue.
 */
#include "model/AppThemeCatalog.h"

namespace corvanel {

QString AppThemeCatalog::defaultThemeID() { return QStringLiteral("classicGreen"); }

const QStringList& AppThemeCatalog::themeIDs() {
    static const QStringList ids{
        QStringLiteral("classicGreen"), QStringLiteral("examDesk"),        QStringLiteral("nightFocus"),
        QStringLiteral("vocabSprint"),  QStringLiteral("cityAfterSchool"), QStringLiteral("afterSchool"),
        QStringLiteral("sakuraDesk"),   QStringLiteral("oceanFocus"),      QStringLiteral("minimalPro"),
    };
    return ids;
}

bool AppThemeCatalog::contains(const QString& themeID) { return themeIDs().contains(themeID, Qt::CaseSensitive); }

// An empty id or one in the wrong case, such as "examdesk", gives "classicGreen".
QString AppThemeCatalog::normalizedThemeID(const QString& themeID) {
    return contains(themeID) ? themeID : defaultThemeID();
}

}  // namespace corvanel
