#pragma once

#include <QString>
#include <QStringList>

namespace corvanel {

// Registers the fonts the interface asks for by PostScript name (the DSEG7
// seven-segment font), once, at launch. Never fails outward: a missing or
// unreadable font is logged and the views fall back to their default font.
// Main thread.
class FontLoader {
public:
    FontLoader() = delete;

    static constexpr const char* kSevenSegmentFileName = "DSEG7Classic-Regular.ttf";
    static constexpr const char* kSevenSegmentPostScriptName = "DSEG7Classic-Regular";

    static void registerCustomFonts();
    // Finds `fileName` in the search folders (directly or below them) and
    // registers it for this process.
    static void registerFont(const QString& fileName);

    // The folders searched, in order: the program's own "fonts" folder, then
    // the "fonts" folder of every XDG data directory (the packaged font lies
    // under /usr/share/fonts).
    static QStringList searchDirectories();
    // Replaces the folders (tests); an empty list restores the default.
    static void setSearchDirectories(const QStringList& directories);

    // The family to ask Qt for, of a font registered here; empty when none.
    static QString familyForPostScriptName(const QString& postScriptName);
};

}  // namespace corvanel
