/*
 * Translates between the text and flags in the settings and the typed layout of library sections.
 * It keeps no copy: each read parses the settings anew and each write formats them back, so the
 * settings stay the single source. Changes of the drawer's section go through setDrawerSection,
 * which is where the callback is raised.
 */
#include "app/LibrarySectionLayoutStore.h"

#include "app/WindowGeometry.h"
#include "model/SettingsManager.h"

namespace corvanel {

LibrarySectionLayoutStore::LibrarySectionLayoutStore(SettingsManager& settings, std::function<void()> drawerChanged)
    : settings_(settings), drawerChanged_(std::move(drawerChanged)) {}

std::optional<LibrarySection> LibrarySectionLayoutStore::drawerSection() const {
    return LibrarySections::fromRawValue(settings_.libraryDrawerSection());
}

// No section is stored as an empty string. Storing the section already there returns early, so
// drawerChanged_ does not run for a repeat.
void LibrarySectionLayoutStore::setDrawerSection(std::optional<LibrarySection> section) {
    const QString text = section ? LibrarySections::rawValue(*section) : QString();
    if (settings_.libraryDrawerSection() == text)
        return;
    settings_.setLibraryDrawerSection(text);
    if (drawerChanged_)
        drawerChanged_();
}

LibrarySections::SectionLayout LibrarySectionLayoutStore::storedLayout() const {
    return {drawerSection(), LibrarySections::parseSectionSet(settings_.libraryDetachedSections())};
}

void LibrarySectionLayoutStore::storeLayout(const LibrarySections::SectionLayout& layout) {
    // The drawer goes first, so drawerChanged_ runs while the settings still hold the previous
    // detached sections.
    setDrawerSection(layout.drawer);
    settings_.setLibraryDetachedSections(LibrarySections::formatSectionSet(layout.detached));
}

// Edits only the detached set; a section that is also in the drawer is in both places when the
// layout reaches normalizeSectionLayout.
void LibrarySectionLayoutStore::setSectionDetached(LibrarySection section, bool detached) {
    auto layout = storedLayout();
    if (detached)
        layout.detached.insert(section);
    else
        layout.detached.remove(section);
    storeLayout(LibrarySections::normalizeSectionLayout(layout));
}

void LibrarySectionLayoutStore::storeLegacySectionVisibility(bool visible, LibrarySection section) {
    switch (section) {
        case LibrarySection::playlist:
            settings_.setWindowPlaylistVisible(visible);
            break;
        case LibrarySection::lyrics:
            settings_.setWindowLyricVisible(visible);
            break;
        case LibrarySection::queue:
            settings_.setWindowNowPlayingQueueVisible(visible);
            break;
        case LibrarySection::equalizer:
            settings_.setWindowEqualizerVisible(visible);
            break;
        default:
            break;
    }
}

bool LibrarySectionLayoutStore::migrateLegacySectionSettings() {
    if (settings_.libraryPlacementMigrated())
        return false;
    // Set before the older keys are read, so the migration counts as done even when none of them
    // is on and the stored layout is left as it was.
    settings_.setLibraryPlacementMigrated(true);
    QSet<LibrarySection> open;
    if (settings_.windowPlaylistVisible())
        open.insert(LibrarySection::playlist);
    if (settings_.windowLyricVisible())
        open.insert(LibrarySection::lyrics);
    if (settings_.windowNowPlayingQueueVisible())
        open.insert(LibrarySection::queue);
    if (settings_.windowEqualizerVisible())
        open.insert(LibrarySection::equalizer);
    if (open.isEmpty())
        return false;
    LibrarySections::SectionLayout layout;
    // One open section may go to the drawer and the rest become detached. With playlist and lyrics
    // open and playlist chosen, lyrics alone stays in the set; with none chosen, both are
    // detached.
    layout.drawer = LibrarySections::legacyDrawerSection(open);
    if (layout.drawer)
        open.remove(*layout.drawer);
    layout.detached = open;
    storeLayout(LibrarySections::normalizeSectionLayout(layout));
    return true;
}

double LibrarySectionLayoutStore::drawerHeight(std::optional<LibrarySection> section) const {
    if (!section)
        return WindowGeometry::kDefaultDrawerHeight;
    const auto heights = LibrarySections::parseDrawerHeights(settings_.libraryDrawerHeights());
    // A stored height wins; without one the equalizer has its own default and the other sections
    // share the general one.
    return heights.contains(*section)              ? heights.value(*section)
           : *section == LibrarySection::equalizer ? WindowGeometry::kEqualizerDrawerHeight
                                                   : WindowGeometry::kDefaultDrawerHeight;
}

void LibrarySectionLayoutStore::storeDrawerHeight(double height) {
    // The heights of all sections share one setting, so the whole map is read, one entry replaced
    // and the map written back. With no section in the drawer the entries stay as they are.
    auto heights = LibrarySections::parseDrawerHeights(settings_.libraryDrawerHeights());
    if (const auto section = drawerSection())
        heights.insert(*section, WindowGeometry::storedDrawerHeight(height));
    settings_.setLibraryDrawerHeights(LibrarySections::formatDrawerHeights(heights));
}

}  // namespace corvanel
