#pragma once

#include <QWidget>

class QFrame;
class QLineEdit;
class QMenu;
class QToolButton;

namespace corvanel {

class GlowIconButton;
class PlaylistViewState;

// The playlist view's bottom bar: new and delete playlist, the search box
// (shown on demand), the import menu, the search toggle and the sort menu.
// What the search box holds is the state's search text.
class PlaylistToolbar : public QWidget {
    Q_OBJECT
public:
    PlaylistToolbar(PlaylistViewState& state, QWidget* parent);

    GlowIconButton* addButton() const { return newButton_; }
    GlowIconButton* deletePlaylistButton() const { return deleteButton_; }
    GlowIconButton* searchToggle() const { return searchToggle_; }
    QToolButton* importMenuButton() const { return importButton_; }
    QToolButton* sortMenuButton() const { return sortButton_; }
    QWidget* toolbarSpace() const { return space_; }
    QLineEdit* searchField() const { return search_; }

    void fillImportMenu(QMenu* menu);
    void fillSortMenu(QMenu* menu);
    void toggleSearch();
    // Shows the search with its text chosen, to be typed over.
    void focusSearch();
    // Hides the search box and empties the search.
    void closeSearch();
    bool isSearchShown() const;

Q_SIGNALS:
    void newPlaylistRequested();
    void deletePlaylistRequested();
    void importFilesRequested();
    void importFolderRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // In this order: it is the order Tab goes through them.
    void makePlaylistButtons();
    void makeSearchBox();
    void makeMenuButtons();
    void layOut();
    GlowIconButton* makeGlowButton(const char* icon, const QString& label);
    QToolButton* makeMenuButton(const char* icon, int iconSize, const QString& label);

    PlaylistViewState& state_;
    GlowIconButton* newButton_ = nullptr;
    GlowIconButton* deleteButton_ = nullptr;
    QFrame* searchBox_ = nullptr;
    QLineEdit* search_ = nullptr;
    GlowIconButton* clearSearchButton_ = nullptr;
    QToolButton* importButton_ = nullptr;
    GlowIconButton* searchToggle_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QWidget* space_ = nullptr;
};

}  // namespace corvanel
