#pragma once

#include "ui/kit/AppContext.h"
#include "lyrics/Lyrics.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace corvanel {

class LyricsManager;
class LyricsEditorView;
class LyricsManagementModel;
class LyricsSearchView;
class Track;

// The sheet in which the user manages one track's timed text: the current
// source at a glance, a new online search, import of a lyric, subtitle or
// text file, the editor and, for the user's own lyrics, clearing. Every
// action ends with a notice, `onChanged` and a fresh look at the source.
// The sheet lays out and forwards; its model reads and decides.
class LyricsManagementView : public QDialog {
    Q_OBJECT
public:
    LyricsManagementView(const AppContext& context, std::shared_ptr<Track> track, LyricsManager* lyrics,
                         bool startsInSearch, std::function<void()> onChanged, QWidget* parent = nullptr);
    ~LyricsManagementView() override;

    LyricsManagementModel& model() const { return *model_; }

    void importLyricsFile();
    void openSearch();
    void openEditor();

    std::optional<QString> noticeText() const { return noticeText_; }
    void dismissNotice();
    LyricsSearchView* searchSheet() const;
    LyricsEditorView* editorSheet() const;
    QMessageBox* noticeAlert() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildPanels();
    void updateSourceRow();
    void finishAction(const QString& noticeKey);
    void showNotice(const QString& text);

    AppContext context_;
    LyricsManagementModel* model_;
    bool startsInSearch_;
    std::function<void()> onChanged_;
    bool appeared_ = false;
    std::optional<QString> noticeText_;
    QPointer<LyricsSearchView> search_;
    QPointer<LyricsEditorView> editor_;
    QPointer<QMessageBox> alert_;
    QVBoxLayout* panels_ = nullptr;
    QLabel* sourceIcon_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    QLabel* lineCount_ = nullptr;
    QWidget* sourceSpinner_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* clearPanel_ = nullptr;
};

}  // namespace corvanel
