#pragma once

#include "ui/kit/LibrarySection.h"

#include <functional>
#include <optional>

namespace corvanel {

class SettingsManager;

// The library sections' places as the settings keep them: the section in the
// main window's drawer, the detached ones, the drawer's height per section
// and the older per-window visibility keys. Main thread only.
class LibrarySectionLayoutStore {
public:
    // `drawerChanged` runs after the drawer's section changed.
    LibrarySectionLayoutStore(SettingsManager& settings, std::function<void()> drawerChanged);

    std::optional<LibrarySection> drawerSection() const;
    void setDrawerSection(std::optional<LibrarySection> section);
    LibrarySections::SectionLayout storedLayout() const;
    void storeLayout(const LibrarySections::SectionLayout& layout);
    void setSectionDetached(LibrarySection section, bool detached);
    // The older keys of the four windows that had them.
    void storeLegacySectionVisibility(bool visible, LibrarySection section);
    // Once: the older keys become the layout. True when a layout was stored.
    bool migrateLegacySectionSettings();

    // The drawer's open height for the section (none: the drawer's default).
    double drawerHeight(std::optional<LibrarySection> section) const;
    // The main window's new content height, remembered for the drawer's section.
    void storeDrawerHeight(double height);

private:
    SettingsManager& settings_;
    std::function<void()> drawerChanged_;
};

}  // namespace corvanel
