#pragma once

#include "model/LearningHighlightStyle.h"
#include "model/StudyDecorationStyle.h"
#include "model/StudyProgressStyle.h"
#include "model/ThemeColorScheme.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// A named look of the whole program (also called a study skin): its colours
// as "#RRGGBB" texts, the scheme it is made for and three study-screen styles.
struct AppTheme {
    QString id;
    QString displayName;  // English; the interface shows the localized name key
    QString subtitle;
    ThemeColorScheme preferredColorScheme = ThemeColorScheme::dark;
    QString accentHex;
    QString backgroundHex;
    QString surfaceHex;
    QString buttonFillHex;
    QString buttonTextHex;
    QString primaryTextHex;
    QString secondaryTextHex;
    QString glassTintHex;
    QString playerBackgroundHex;
    QString learningBackgroundHex;
    QString companionTranscriptActiveTextHex;
    QString companionTranscriptInactiveTextHex;
    LearningHighlightStyle learningHighlightStyle = LearningHighlightStyle::glow;
    StudyProgressStyle progressStyle = StudyProgressStyle::standard;
    StudyDecorationStyle decorationStyle = StudyDecorationStyle::none;

    bool operator==(const AppTheme&) const = default;

    // The nine themes, in display order.
    static const QList<AppTheme>& catalogue();
    static const AppTheme& classicGreen();
    // The catalogue entry with exactly this id.
    static std::optional<AppTheme> named(const QString& id);
    // `id` when the catalogue holds it, otherwise "classicGreen".
    static QString normalizedID(const QString& id);
    // The catalogue entry of `id`, Classic Green for any other id.
    static AppTheme resolve(const QString& id);
    // The theme in effect: the selected theme with the user's accent colour.
    // Built afresh on every call. Main thread.
    static AppTheme current();
};

}  // namespace corvanel
