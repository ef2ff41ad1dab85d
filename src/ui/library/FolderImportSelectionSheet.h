#pragma once

#include "ui/library/FolderImportSelection.h"

#include <QDialog>
#include <QSet>
#include <functional>

class QListView;
class QPushButton;

namespace corvanel {

// Lists the proposed folders of a folder import with check marks (new ones
// checked) and hands the kept ones, in the offered order, to `onImport`;
// Escape or Cancel runs `onCancel`. Each runs once; the sheet then closes.
// Changes nothing itself. Rows are a model/view list, so a long proposal
// costs only the visible rows.
class FolderImportSelectionSheet : public QDialog {
    Q_OBJECT
public:
    using ImportCallback = std::function<void(const QList<FolderPlaylistCandidate>&)>;

    FolderImportSelectionSheet(FolderImportSelection selection, std::function<void()> onCancel, ImportCallback onImport,
                               QWidget* parent = nullptr);
    ~FolderImportSelectionSheet() override;

    const FolderImportSelection& selection() const { return selection_; }
    const QSet<QUrl>& selectedURLs() const { return selected_; }
    void toggleCandidateSelection(const QUrl& url);
    void confirmFolderImport();
    void cancel();

    QListView* list() const { return list_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString headerSubtitle() const;

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class Delegate;
    void finish();

    FolderImportSelection selection_;
    std::function<void()> onCancel_;
    ImportCallback onImport_;
    QSet<QUrl> selected_;
    bool finished_ = false;
    Model* model_;
    QListView* list_;
    QPushButton* import_;
    QPushButton* cancel_;
    QString subtitle_;
};

}  // namespace corvanel
