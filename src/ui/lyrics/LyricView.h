#pragma once

#include "ui/kit/AppContext.h"
#include "ui/lyrics/LyricDropDelegate.h"
#include "ui/lyrics/LyricViewLogic.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace corvanel {

class LyricLayerHostView;
class TitleBarView;
class LyricsManager;
class Track;
class UserDefaults;

// The lyrics section: the smooth scroller while the lyrics manager holds the
// current track's lyrics, else a state panel (searching, default text, no
// lyrics with a drop zone and an import button). Loads lyrics on appear and,
// while the lyric window is open, on track changes; Space plays or pauses;
// its context menu imports, exports, switches transparency, pins and picks
// the font size.
class LyricView : public QWidget {
    Q_OBJECT
public:
    // `lyrics` defaults to the context's, `defaults` (where the font size is
    // kept) to the standard ones.
    explicit LyricView(const AppContext& context, LyricsManager* lyrics = nullptr, UserDefaults* defaults = nullptr,
                       QWidget* parent = nullptr);
    ~LyricView() override;

    LyricViewLogic::Panel panel() const { return panel_; }
    LyricLayerHostView* scroller() const { return host_; }
    double fontSize() const { return fontSize_; }
    bool isTransparent() const;
    // What the title bar's pin shows: the lyrics window is pinned itself, or
    // carried by the main window's pin.
    bool isPinned() const;
    TitleBarView* titleBar() const { return titleBar_; }
    // Whether the management sheet was asked for, and in which mode.
    bool showLyricsManagement() const { return showLyricsManagement_; }
    bool lyricsManagementStartsInSearch() const { return lyricsManagementStartsInSearch_; }
    // The open management sheet, if any.
    QWidget* managementSheet() const { return managementSheet_; }
    // The notice of a failed import while it is open.
    QMessageBox* importNotice() const;
    // Replaces the management sheet (tests, other presenters); none: the real sheet.
    using SheetMaker = std::function<QWidget*(LyricView* view, std::shared_ptr<Track> track, bool startsInSearch)>;
    static void setManagementSheetMaker(SheetMaker maker);

    void importLyricsFile();
    void exportCurrentLyrics();
    void reloadLyrics(const std::shared_ptr<Track>& track);
    void togglePlayPauseOnSharedPlayer();
    // The menu as it would open now (the caller owns it).
    QMenu* buildContextMenu();
    void setFontSize(double size);
    void setTransparent(bool transparent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void applyLyrics();
    void openManagement(bool startsInSearch);
    // What an import started here does when it ends: a failure is said.
    LyricDropDelegate::Completion importCompletion();
    void showImportFailure();
    bool hasLyricsForCurrentTrack() const;
    // Ends a running search that is not for `track` (none: any search).
    void stopSearchUnlessFor(const std::shared_ptr<Track>& track);
    std::shared_ptr<Track> currentTrack() const;

    AppContext context_;
    LyricsManager* lyrics_;
    UserDefaults* defaults_;
    double fontSize_ = LyricViewLogic::kDefaultFontSize;
    bool appeared_ = false;
    bool showLyricsManagement_ = false;
    bool lyricsManagementStartsInSearch_ = false;
    LyricViewLogic::Panel panel_ = LyricViewLogic::Panel::defaultText;
    QStackedLayout* stack_ = nullptr;
    LyricLayerHostView* host_ = nullptr;
    QWidget* statePanel_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QLabel* symbol_ = nullptr;
    QWidget* dropHint_ = nullptr;
    QWidget* orRow_ = nullptr;
    TitleBarView* titleBar_ = nullptr;
    QFrame* titleDivider_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPointer<QWidget> managementSheet_;
    QPointer<QWidget> importNotice_;
};

// Registers the view as the content of the lyrics section.
void registerLyricView();

}  // namespace corvanel
