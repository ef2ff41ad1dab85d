#pragma once
// The study transcript: the lines of the playing track in a list that keeps
// the spoken one centred, the status banner and loop bar above it, and the
// transcription panel in its place while there are no lines. State and logic
// live in CompanionTranscriptController; this widget shows them and hands it
// the user's clicks, presses, menus and scrolls.

#include "model/AppTheme.h"
#include "ui/learning/CompanionTranscriptLogic.h"
#include "ui/learning/ScrollPhaseTracker.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvanel {

class CompanionTranscriptController;
class GlowButtonModifier;

class CompanionTranscriptView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLongPressSeconds = 0.35;
    static constexpr double kLongPressSlop = 12;
    static constexpr double kCentringSeconds = 0.25;

    // `controller` must outlive the view.
    CompanionTranscriptView(CompanionTranscriptController* controller, const AppTheme& theme,
                            double verticalPadding = 12, QWidget* parent = nullptr);
    ~CompanionTranscriptView() override;

    CompanionTranscriptController* controller() const { return controller_; }
    QListView* listView() const;
    ScrollPhaseTracker* scrollPhases() const { return tracker_; }
    // The row's rectangle in the list's viewport.
    QRect rowRect(int position) const;
    // The size class (0, 1, 2) the row is drawn in.
    int rowSizeClass(int position) const;
    std::optional<QString> rowBadge(int position) const;
    // The sentence menu of a row (the caller owns it).
    QMenu* buildContextMenu(int position, QWidget* parent = nullptr);
    // Opens the menu of the line the keyboard is on (the line being heard when
    // none is), as the menu key and Shift+F10 do; gives the open menu.
    QMenu* openFocusedRowMenu();
    bool isShowingPanel() const;
    QString bannerText() const;
    QString loopBarTitle() const;
    bool isCentring() const { return centringTicker_ != 0; }

Q_SIGNALS:
    // The empty panel's "Manage Subtitles" was pressed.
    void lyricsManagementRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class Delegate;
    void buildBanner();
    void buildLoopBar();
    void buildPanel();
    void refreshStatus();
    void refreshLoopBar();
    void refreshPanel();
    void centre(int position, bool animated);
    void stopCentring();
    void openTokenSheet(int position, int tokenIndex);

    CompanionTranscriptController* controller_;
    AppTheme theme_;
    double verticalPadding_;
    QStackedWidget* stack_ = nullptr;
    QWidget* listPage_ = nullptr;
    QListView* list_ = nullptr;
    Model* model_ = nullptr;
    Delegate* delegate_ = nullptr;
    ScrollPhaseTracker* tracker_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerLabel_ = nullptr;
    QPushButton* bannerAction_ = nullptr;
    QPushButton* translationRetry_ = nullptr;
    QWidget* loopBar_ = nullptr;
    QLabel* loopIcon_ = nullptr;
    QLabel* loopTitle_ = nullptr;
    QToolButton* loopExplain_ = nullptr;
    QToolButton* loopStop_ = nullptr;
    QWidget* panel_ = nullptr;
    std::optional<CompanionTranscriptLogic::Panel> shownPanel_;
    QString shownPanelStamp_;
    int centringTicker_ = 0;
    QPointer<QMenu> keyboardMenu_;
    // The press that may become a long press.
    std::optional<QPoint> pressAt_;
    double pressTime_ = 0;
};

}  // namespace corvanel
