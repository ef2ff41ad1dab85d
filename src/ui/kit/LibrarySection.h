#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <array>
#include <optional>

class QWidget;

namespace corvanel {

// The nine library panels of the player window, shown in the main window's
// drawer or in windows of their own. The raw names are stored in the settings
// and never change.
enum class LibrarySection { playlist, lyrics, queue, equalizer, radioTV, podcast, stats, study, stage };

namespace LibrarySections {
// Every section in case order.
const std::array<LibrarySection, 9>& allCases();
QString rawValue(LibrarySection section);
// Exact, case-sensitive match of the whole text; anything else is no section.
std::optional<LibrarySection> fromRawValue(const QString& text);
// Lyrics and stage windows can be pinned on their own.
bool isPinnable(LibrarySection section);
// The sections the toggle strip offers for the drawer (all but lyrics and queue).
QList<LibrarySection> toggleStripSections();
// Localization key of the section's title ("menubar.view.showPlaylist" ...).
QString titleKey(LibrarySection section);

// Stored text forms.
// Members' raw names sorted ascending, joined with ",".
QString formatSectionSet(const QSet<LibrarySection>& sections);
// Split at ",", pieces trimmed of spaces and tabs, unknown names dropped.
QSet<LibrarySection> parseSectionSet(const QString& text);
// "name:height" entries, heights rounded half away from zero, sorted, joined with ",".
QString formatDrawerHeights(const QMap<LibrarySection, double>& heights);
// Lenient reader: exact names only, heights raised to 240; non-finite heights
// are dropped.
QMap<LibrarySection, double> parseDrawerHeights(const QString& text);

// The drawer section and detached set after the layout rule: lyrics never
// sit in the drawer (they are detached instead), and the drawer's section is
// not detached.
struct SectionLayout {
    std::optional<LibrarySection> drawer;
    QSet<LibrarySection> detached;
    bool operator==(const SectionLayout&) const = default;
};
SectionLayout normalizeSectionLayout(const SectionLayout& layout);
// The drawer section the one-time migration picks from the old window flags.
std::optional<LibrarySection> legacyDrawerSection(const QSet<LibrarySection>& openWindows);
}  // namespace LibrarySections

inline size_t qHash(LibrarySection section, size_t seed = 0) { return ::qHash(int(section), seed); }

// How a section's content is being shown: in its own window (with the
// section), in the main window's drawer, or anywhere else (the default).
// Travels down the widget tree: a host sets it on its content and views read
// it from their nearest ancestor that has one.
class LibrarySectionPresentation {
public:
    enum class Kind { standalone, drawer, detachedWindow };

    LibrarySectionPresentation() = default;
    static LibrarySectionPresentation standalone() { return {}; }
    static LibrarySectionPresentation drawer() { return LibrarySectionPresentation(Kind::drawer, {}); }
    static LibrarySectionPresentation detachedWindow(LibrarySection section) {
        return LibrarySectionPresentation(Kind::detachedWindow, section);
    }

    Kind kind() const { return kind_; }
    // The section of a detached window; nothing otherwise.
    std::optional<LibrarySection> section() const { return section_; }
    bool operator==(const LibrarySectionPresentation&) const = default;

    // Writes the value onto `widget` for its subtree.
    void applyTo(QWidget* widget) const;
    // The value of the nearest ancestor (the widget included) that has one;
    // standalone when none has.
    static LibrarySectionPresentation of(const QWidget* widget);

private:
    LibrarySectionPresentation(Kind kind, std::optional<LibrarySection> section) : kind_(kind), section_(section) {}
    Kind kind_ = Kind::standalone;
    std::optional<LibrarySection> section_;
};

}  // namespace corvanel
