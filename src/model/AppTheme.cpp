/*
 * Builds the fixed list of themes and finds entries in it by id. The catalogue is made on first
 * use and then shared; named searches it, and normalizedID and resolve turn a miss into
 * classicGreen. current starts from the selected theme and lays the user's accent over a copy of
 * it. All of this relies on the catalogue holding an entry with the id "classicGreen".
 */
#include "model/AppTheme.h"

#include "model/SettingsManager.h"

namespace corvanel {
namespace {

using S = ThemeColorScheme;
using H = LearningHighlightStyle;
using P = StudyProgressStyle;
using D = StudyDecorationStyle;

// The colours are told apart by position alone. An initializer with fewer than 12 texts still
// compiles and leaves null pointers at the end, which become null strings in the theme.
AppTheme theme(const char* id, const char* name, const char* subtitle, S scheme, H highlight, P progress, D decoration,
               std::array<const char*, 12> colours) {
    AppTheme t;
    t.id = QString::fromUtf8(id);
    t.displayName = QString::fromUtf8(name);
    t.subtitle = QString::fromUtf8(subtitle);
    t.preferredColorScheme = scheme;
    // This order gives the colour lists below their meaning: in classicGreen the first text,
    // "#6BCB77", is the accent and the last, "#7A837C", the inactive transcript text. The loop
    // runs over the size of `colours`, so this list and the array size must change together.
    QString* fields[] = {&t.accentHex,
                         &t.backgroundHex,
                         &t.surfaceHex,
                         &t.buttonFillHex,
                         &t.buttonTextHex,
                         &t.primaryTextHex,
                         &t.secondaryTextHex,
                         &t.glassTintHex,
                         &t.playerBackgroundHex,
                         &t.learningBackgroundHex,
                         &t.companionTranscriptActiveTextHex,
                         &t.companionTranscriptInactiveTextHex};
    for (std::size_t i = 0; i < colours.size(); ++i)
        *fields[i] = QString::fromLatin1(colours[i]);
    t.learningHighlightStyle = highlight;
    t.progressStyle = progress;
    t.decorationStyle = decoration;
    return t;
}

}  // namespace

// AppThemeCatalog::themeIDs repeats these ids in the same order, so a theme added, removed or
// moved here needs the same change there.
const QList<AppTheme>& AppTheme::catalogue() {
    static const QList<AppTheme> themes{
        theme("classicGreen", "Classic Green", "The classic Corvanel player and learning look", S::dark, H::glow,
              P::energyBars, D::none,
              {"#6BCB77", "#07100A", "#101B13", "#17261A", "#F4FFF6", "#F6FFF7", "#98B59E", "#D9FFE1", "#031107",
               "#000000", "#FFFFFF", "#7A837C"}),
        theme("examDesk", "Notebook", "Clean highlighter surface for reading drills", S::light, H::highlighter,
              P::highlighterStroke, D::notebookPaper,
              {"#2F6FED", "#F7F1E5", "#FFF9EF", "#E6EEF9", "#123A74", "#1B2430", "#5F6C7D", "#FFFFFF", "#F7F1E5",
               "#F7F1E5", "#111827", "#7A6F63"}),
        theme("nightFocus", "Night Study", "Low-glare blue for evening sessions", S::dark, H::focus, P::waveLine,
              D::nightDesk,
              {"#7DD3FC", "#07111F", "#0D1A2B", "#152A44", "#E0F7FF", "#EAF7FF", "#92A9C0", "#B8E8FF", "#020712",
               "#020712", "#F8FCFF", "#7E94AA"}),
        theme("vocabSprint", "Exam Sprint", "High-energy review without visual noise", S::dark, H::underline,
              P::sprintSegments, D::focusField,
              {"#FFB703", "#15110A", "#221B0E", "#2F2410", "#FFF7DF", "#FFF9EC", "#C7AD72", "#FFE7A6", "#090704",
               "#090704", "#FFF9EC", "#9F8B62"}),
        theme("cityAfterSchool", "City Pop Night", "Bright neon contrast for commute study", S::dark, H::glow,
              P::energyBars, D::cityGlow,
              {"#FF4D8D", "#100A18", "#1B1028", "#2A173D", "#FFEAF2", "#FFF7FB", "#B99BC8", "#FFB6D2", "#07030D",
               "#07030D", "#FFF7FB", "#9F86AE"}),
        theme("afterSchool", "After School", "Soft blue-purple for everyday review", S::dark, H::focus, P::waveLine,
              D::focusField,
              {"#A78BFA", "#101225", "#1B1E36", "#272B4A", "#F5F3FF", "#F8F7FF", "#B8B5D8", "#C4B5FD", "#080A16",
               "#080A16", "#F8F7FF", "#9691C0"}),
        theme("sakuraDesk", "Sakura Desk", "Light desk palette with a soft pink mark", S::light, H::highlighter,
              P::highlighterStroke, D::notebookPaper,
              {"#D23B75", "#FFF5F7", "#FFFFFF", "#FCE4EC", "#7A1F45", "#271821", "#7A6470", "#FFFFFF", "#FFF5F7",
               "#FFF5F7", "#24151D", "#816D75"}),
        theme("oceanFocus", "Ocean Focus", "Calm teal contrast for long listening", S::dark, H::focus, P::waveLine,
              D::nightDesk,
              {"#2DD4BF", "#061B22", "#0B2A34", "#123C47", "#E6FFFB", "#F0FFFC", "#8CBDB8", "#99F6E4", "#021014",
               "#021014", "#F0FFFC", "#79A7A3"}),
        theme("minimalPro", "Minimal Pro", "Quiet grayscale for older students", S::dark, H::underline, P::standard,
              D::none,
              {"#E5E7EB", "#0C0D0F", "#181A1F", "#24272E", "#F9FAFB", "#FAFAFA", "#A3A8B1", "#D1D5DB", "#050507",
               "#050507", "#FAFAFA", "#8C929D"}),
    };
    return themes;
}

const AppTheme& AppTheme::classicGreen() {
    // Dereferences without a test, so the entry must exist. The static copy is needed because
    // named returns a temporary that could not be handed out by reference.
    static const AppTheme theme = *named(QStringLiteral("classicGreen"));
    return theme;
}

// Compares case-sensitively and returns a copy, so callers can change the result without touching
// the catalogue.
std::optional<AppTheme> AppTheme::named(const QString& id) {
    for (const AppTheme& theme : catalogue()) {
        if (theme.id == id)
            return theme;
    }
    return std::nullopt;
}

QString AppTheme::normalizedID(const QString& id) { return named(id) ? id : QStringLiteral("classicGreen"); }

// The argument of value_or is evaluated even when the id is found, so classicGreen is looked up on
// the first call in either case.
AppTheme AppTheme::resolve(const QString& id) { return named(id).value_or(classicGreen()); }

AppTheme AppTheme::current() {
    SettingsManager& settings = SettingsManager::shared();
    // The accent is set after the theme is resolved, or the theme's own would replace it. An
    // unknown stored id thus gives classicGreen in the user's accent. As the result can differ
    // from its catalogue entry, compare ids rather than whole themes to find out which theme is
    // selected.
    AppTheme theme = resolve(settings.selectedAppThemeID());
    // The accent the user chose: the theme manager keeps it under "themeColor".
    theme.accentHex = settings.themeColor();
    return theme;
}

}  // namespace corvanel
