#pragma once

#include "lyrics/Lyrics.h"
#include "ui/kit/AppContext.h"
#include "ui/lyrics/LyricsEditableRow.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace corvanel {

class LyricsManager;
class Track;

// The sheet in which the user corrects one track's timed lines: edit, insert
// below, delete, add at the end, replace everything with pasted text, save as
// the user's own lyrics. A save the manager refuses keeps the sheet open.
class LyricsEditorView : public QDialog {
    Q_OBJECT
public:
    // `onSaved(ok)`: after each save, with the manager's answer.
    LyricsEditorView(const AppContext& context, std::shared_ptr<Track> track, LyricsManager* lyrics,
                     Lyrics::Origin origin, std::function<void(bool ok)> onSaved, QList<LyricsEditableRow> rows,
                     QWidget* parent = nullptr);
    ~LyricsEditorView() override;

    const QList<LyricsEditableRow>& rows() const { return rows_; }
    bool hasContent() const { return LyricsEditorRows::hasContent(rows_); }
    Lyrics::Origin origin() const { return origin_; }

    void insertRow(const QUuid& id);
    void deleteRow(const QUuid& id);
    void addLine();
    void openPaste();
    void applyPaste();
    void cancelPaste();
    // True when stored (or nothing to store); the sheet then closes.
    bool save();

    bool isPastePresented() const;
    QString pasteText() const { return pasteText_; }
    void setPasteText(const QString& text);
    QPushButton* saveButton() const { return saveButton_; }
    QLabel* hintLabel() const { return hint_; }
    QWidget* rowsContainer() const { return rowsBox_; }
    QDialog* pasteDialog() const { return paste_; }

private:
    void rebuildRows();
    void updateState();
    QWidget* makeRowView(const LyricsEditableRow& row);

    AppContext context_;
    std::shared_ptr<Track> track_;
    QPointer<LyricsManager> lyrics_;
    Lyrics::Origin origin_;
    std::function<void(bool)> onSaved_;
    QList<LyricsEditableRow> rows_;
    QString pasteText_;
    QPushButton* saveButton_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* hint_ = nullptr;
    QPointer<QDialog> paste_;
    QPlainTextEdit* pasteEditor_ = nullptr;
};

}  // namespace corvanel
