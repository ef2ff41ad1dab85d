/*
 * Builds the language options and accent swatches from fixed lists and matches stored values
 * against them. Lookup walks the same list that fills the picker, so an index found here is valid
 * there as long as the picker keeps that order.
 */
#include "ui/preferences/GeneralPreferencesModel.h"

#include "model/ColorHex.h"
#include "model/SupportedLanguage.h"

#include <cmath>

namespace corvanel {

QList<GeneralPreferencesModel::LanguageOption> GeneralPreferencesModel::languageOptions() {
    // Takes index 0, so the first interface language is at index 1.
    QList<LanguageOption> options{{QStringLiteral("auto"), QString()}};
    for (SupportedLanguage language : allCases<SupportedLanguage>())
        options.append({rawValue(language), displayName(language)});
    return options;
}

std::optional<int> GeneralPreferencesModel::languageIndex(const QString& stored) {
    const QList<LanguageOption> options = languageOptions();
    for (int i = 0; i < options.size(); ++i)
        if (options[i].tag == stored)
            return i;
    return std::nullopt;
}

const QList<QString>& GeneralPreferencesModel::presetTexts() {
    static const QList<QString> texts{
        QStringLiteral("#19B5FE"), QStringLiteral("#6BCB77"), QStringLiteral("#FFD93D"), QStringLiteral("#ff8843ff"),
        QStringLiteral("#4D96FF"), QStringLiteral("#FF5757"), QStringLiteral("#FF007F"), QStringLiteral("#9239f1")};
    return texts;
}

QList<QColor> GeneralPreferencesModel::presetColors() {
    QList<QColor> colors;
    for (const QString& text : presetTexts())
        colors.append(colorFromHex(text));
    return colors;
}

bool GeneralPreferencesModel::isPresetSelected(const QColor& swatch, const QColor& selected) {
    if (!swatch.isValid() || !selected.isValid())
        return false;
    // Brings both to RGB first, since a picker may hand over another colour spec. Alpha is not
    // compared. The tolerance admits two steps of an 8-bit channel (2/255 is about 0.0078) but not
    // three (about 0.0118).
    const QColor a = swatch.toRgb();
    const QColor b = selected.toRgb();
    return std::abs(a.redF() - b.redF()) < 0.01 && std::abs(a.greenF() - b.greenF()) < 0.01 &&
           std::abs(a.blueF() - b.blueF()) < 0.01;
}

std::optional<QString> GeneralPreferencesModel::storedHex(const QColor& color) { return hexString(color); }

}  // namespace corvanel
