#pragma once

#include <QString>

namespace corvanel {

struct AppTheme;

// The Themes pane's rules: grid columns and the texts of a theme card.
class AppearancePreferencesModel {
public:
    static constexpr int kMinimumColumnWidth = 150;
    static constexpr int kSpacing = 12;
    // The most columns of at least 150 pt, 12 pt apart, that fit; at least one.
    static int columnCount(int width);
    // The card's name and subtitle in the interface language, the theme's
    // English text when the tables lack it.
    static QString name(const AppTheme& theme);
    static QString subtitle(const AppTheme& theme);
};

}  // namespace corvanel
