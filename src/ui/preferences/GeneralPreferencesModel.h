#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// What the General pane decides: the language options, the preset accent
// swatches and when a swatch counts as the chosen colour.
class GeneralPreferencesModel {
public:
    struct LanguageOption {
        QString tag;          // stored under "appLanguage"
        QString displayName;  // empty for "auto": its text is localized
    };

    // "auto", then every interface language in picker order.
    static QList<LanguageOption> languageOptions();
    // The option index of a stored language, nothing when it names none.
    static std::optional<int> languageIndex(const QString& stored);

    // The eight preset texts, as written (one has eight digits).
    static const QList<QString>& presetTexts();
    static QList<QColor> presetColors();
    // Each sRGB component within 0.01; invalid colours never match.
    static bool isPresetSelected(const QColor& swatch, const QColor& selected);
    // The "#RRGGBB" text a chosen colour is stored as, nothing for a colour
    // that has none.
    static std::optional<QString> storedHex(const QColor& color);
};

}  // namespace corvanel
