#pragma once

#include "ui/kit/AppContext.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QFileSystemWatcher;
class QLabel;
class QPushButton;

namespace corvanel {

class LyricsManager;
class ToastManager;

// The lyrics folder: how many files and how much space (measured on a
// worker, again whenever the folder changes while the pane is shown),
// clearing it after a confirmation and exporting its ".lrc" files as a ZIP. Both actions run on the lyrics manager's workers with the
// buttons disabled meanwhile; outcomes are toasts of the window's queue.
class LyricsPreferencesView : public QWidget {
    Q_OBJECT
public:
    LyricsPreferencesView(const AppContext& context, LyricsManager& lyrics, ToastManager& toasts,
                          QWidget* parent = nullptr);

    QLabel* countLabel() const { return count_; }
    QLabel* sizeLabel() const { return size_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* exportButton() const { return export_; }
    QMessageBox* confirmation() const { return confirmation_; }
    qint64 fileCount() const { return fileCount_; }
    bool isBusy() const { return busy_; }

    // Measures the folder on a worker and shows the numbers when done.
    void loadStatistics();
    void performClear();
    void exportLyrics();

Q_SIGNALS:
    void statisticsLoaded();
    void actionFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBusy(bool busy);

    AppContext context_;
    QPointer<LyricsManager> lyrics_;
    ToastManager& toasts_;
    QLabel* count_ = nullptr;
    QLabel* size_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* export_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QFileSystemWatcher* folderWatcher_ = nullptr;
    qint64 fileCount_ = 0;
    quint64 generation_ = 0;
    bool busy_ = false;
};

}  // namespace corvanel
