/*
 * Shows the lyrics folder's file count and size and offers to clear or export the folder. Showing
 * the pane, or a change in the folder while it is visible, starts a count on a worker thread; the
 * result reaches the labels only if no newer count has started since. Clear and export share one
 * busy flag, so neither starts while the other runs, and export also consults the last finished
 * count. A clear or export that runs to its end shows a toast and then emits actionFinished.
 */
#include "ui/preferences/LyricsPreferencesView.h"

#include "lyrics/LyricsManager.h"
#include "model/ToastManager.h"
#include "ui/kit/DestructiveConfirmation.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/LyricsPreferencesModel.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QCoro/QCoroTask>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace corvanel {
namespace {
// Takes its size from the system font and then replaces the family; the Monospace style hint
// steers the fallback where no family of that name is installed.
QLabel* statisticValue(QWidget* parent) {
    QLabel* label = PreferencesPaneLayout::caption(QString(), parent);
    QFont font = ThemeTokens::systemFont(13);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    label->setFont(font);
    label->setWordWrap(false);
    return label;
}
}  // namespace

// Builds both sections first and then connects the buttons and the watcher. Nothing is counted
// here: the labels start at zero and showEvent starts the first count.
LyricsPreferencesView::LyricsPreferencesView(const AppContext& context, LyricsManager& lyrics, ToastManager& toasts,
                                             QWidget* parent)
    : QWidget(parent), context_(context), lyrics_(&lyrics), toasts_(toasts) {
    setObjectName(QStringLiteral("lyricsPane"));
    const ThemeTokens tokens = ThemeTokens::current();
    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this, true);

    QVBoxLayout* files =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("preferences.lyrics.fileManagement")));
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("statisticsCard"));
    card->setAutoFillBackground(true);
    QPalette cardPalette = card->palette();
    cardPalette.setColor(QPalette::Window, mixColors(tokens.background, tokens.surface, 0.5));
    card->setPalette(cardPalette);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(12, 12, 12, 12);
    cardColumn->setSpacing(12);
    // The label pointer is taken by reference, so each call fills in count_ or size_. The stretch
    // of 1 on the caption pushes the value to the far end of the line.
    const auto row = [&](const QString& key, QLabel*& value) {
        auto* line = new QHBoxLayout;
        line->addWidget(PreferencesPaneLayout::body(context_.text(key), card), 1);
        value = statisticValue(card);
        line->addWidget(value);
        cardColumn->addLayout(line);
    };
    row(QStringLiteral("preferences.lyrics.downloadedFiles"), count_);
    count_->setObjectName(QStringLiteral("lyricsCount"));
    cardColumn->addWidget(PreferencesPaneLayout::divider(card));
    row(QStringLiteral("preferences.lyrics.folderSize"), size_);
    size_->setObjectName(QStringLiteral("lyricsSize"));
    count_->setText(QStringLiteral("0"));
    size_->setText(LyricsPreferencesModel::sizeText(0));
    files->addWidget(card);
    // Only the lyrics folder is counted and exported; say so, since the
    // player also shows lyrics that songs carry themselves.
    QLabel* scope = PreferencesPaneLayout::caption(
        context_.text(QStringLiteral("preferences.lyrics.songFileLyricsNotIncluded")), this);
    scope->setObjectName(QStringLiteral("lyricsScopeNote"));
    files->addWidget(scope);

    column->addWidget(PreferencesPaneLayout::divider());

    QVBoxLayout* actions = PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("common.actions")));
    const auto actionButton = [&](const QString& symbol, const QString& key, const QColor& color) {
        auto* button = new QPushButton(SymbolIcons::icon(symbol, color), context_.text(key));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(40);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, color);
        button->setPalette(palette);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; }"));
        actions->addWidget(button);
        return button;
    };
    clear_ = actionButton(QStringLiteral("trash"), QStringLiteral("preferences.lyrics.clearAll"), ThemeTokens::error());
    clear_->setObjectName(QStringLiteral("clearButton"));
    export_ = actionButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("preferences.lyrics.exportAsZip"),
                           tokens.accent);
    export_->setObjectName(QStringLiteral("exportButton"));
    column->addStretch(1);

    connect(clear_, &QPushButton::clicked, this, [this] {
        // confirmation_ is a QPointer that becomes null once the box is deleted, so further clicks
        // are ignored for as long as a box exists.
        if (confirmation_)
            return;
        const QString question = context_.text(QStringLiteral("preferences.lyrics.clearAllConfirm"));
        // The callback holds a guarded pointer, so a confirmation that arrives after the pane is
        // destroyed does nothing.
        QPointer<LyricsPreferencesView> self(this);
        QMessageBox* box = askBeforeDestroying(
            this,
            DestructiveQuestion{question, question, context_.text(QStringLiteral("preferences.lyrics.clear")),
                                context_.text(QStringLiteral("preferences.lyrics.cancel"))},
            [self] {
                if (self)
                    self->performClear();
            });
        box->setObjectName(QStringLiteral("clearConfirmation"));
        destructiveButton(box)->setObjectName(QStringLiteral("confirmClear"));
        confirmation_ = box;
    });
    connect(export_, &QPushButton::clicked, this, &LyricsPreferencesView::exportLyrics);

    // The figures follow the folder while the pane is open: lyrics saved,
    // edited or removed anywhere show at once.
    folderWatcher_ = new QFileSystemWatcher(this);
    connect(folderWatcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // A hidden pane skips the count, since showEvent counts afresh when it appears again.
        if (isVisible())
            loadStatistics();
    });
}

void LyricsPreferencesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadStatistics();
}

void LyricsPreferencesView::loadStatistics() {
    if (!lyrics_)
        return;
    // Watched again each time: clearing removes the folder and makes it anew.
    const QString folder = lyrics_->cacheStore().cacheDirectory();
    // QFileSystemWatcher drops a directory once it is removed from disk, so this check finds it
    // missing and adds it back. A folder still being watched isn't added twice.
    if (!folderWatcher_->directories().contains(folder))
        folderWatcher_->addPath(folder);
    // Counts can overlap and finish in any order. If counts 5 and 6 are both running, generation_
    // is 6, so the result of 5 is dropped even when it arrives last.
    const quint64 generation = ++generation_;
    auto* watcher = new QFutureWatcher<LyricsPreferencesModel::Statistics>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Comes before the generation check so that outdated watchers are freed too. The deletion
        // waits for the event loop, so reading the result below is still valid.
        watcher->deleteLater();
        if (generation != generation_)
            return;  // a newer count is on its way
        const auto stats = watcher->result();
        fileCount_ = stats.count;
        count_->setText(QString::number(stats.count));
        size_->setText(LyricsPreferencesModel::sizeText(stats.bytes));
        Q_EMIT statisticsLoaded();
    });
    // The future is set after the signal is connected, so even a very quick count can't finish
    // unnoticed. The worker gets only the folder path and touches no widget.
    watcher->setFuture(QtConcurrent::run(&LyricsPreferencesModel::measure, folder));
}

// The disabled buttons stop clicks, while the flag stops direct calls to performClear and
// exportLyrics, which are public.
void LyricsPreferencesView::setBusy(bool busy) {
    busy_ = busy;
    clear_->setEnabled(!busy);
    export_->setEnabled(!busy);
}

// Clears at once without asking; the question belongs to the button's click handler. The busy
// check matters here as well, because another action may have started while the confirmation was
// open.
void LyricsPreferencesView::performClear() {
    if (!lyrics_ || busy_)
        return;
    setBusy(true);
    // Passing this as the context means QCoro skips the callback if the pane is destroyed first,
    // so the lambda can use this directly.
    QCoro::connect(lyrics_->cacheStore().clearAllLyrics(), this, [this](bool cleared) {
        setBusy(false);
        // Counts again after a failure too, because some files may already be gone and
        // exportLyrics relies on fileCount_.
        loadStatistics();
        // A failed clear says so; what is left shows in the statistics.
        if (cleared)
            toasts_.show(ToastType::success, context_.text(QStringLiteral("preferences.lyrics.cleared")), 3.0);
        else
            toasts_.show(ToastType::error, context_.text(QStringLiteral("preferences.lyrics.clearFailed")), 3.0);
        Q_EMIT actionFinished();
    });
}

void LyricsPreferencesView::exportLyrics() {
    if (!lyrics_ || busy_)
        return;
    // fileCount_ comes from the last finished count and is 0 until the first one completes.
    if (fileCount_ == 0) {
        toasts_.show(ToastType::warning, context_.text(QStringLiteral("preferences.lyrics.noLyricsToExport")), 3.0);
        return;
    }
    // Busy from before the dialog opens, so no clear can start while a path is being chosen. Each
    // way out with the pane still alive must call setBusy(false), or both buttons stay disabled.
    setBusy(true);
    const QPointer<LyricsPreferencesView> self(this);
    FileDialogs::shared().saveFile(
        this, FilePanel::exportArchive, QString(), LyricsPreferencesModel::exportName(QDate::currentDate()),
        {QStringLiteral("zip")}, [self](std::optional<QString> path) {
            if (!self)
                return;
            // An empty path means nothing was chosen, which ends quietly without a toast or
            // actionFinished. The manager is checked again because it may have been destroyed
            // while the dialog was open.
            if (!path || !self->lyrics_) {
                self->setBusy(false);
                return;
            }
            QCoro::connect(self->lyrics_->cacheStore().exportLyricsAsZip(*path), self.data(), [self](bool written) {
                if (!self)
                    return;
                self->setBusy(false);
                if (written)
                    self->toasts_.show(ToastType::success,
                                       self->context_.text(QStringLiteral("preferences.lyrics.exported")), 3.0);
                else
                    self->toasts_.show(ToastType::error,
                                       self->context_.text(QStringLiteral("preferences.lyrics.exportFailed")), 3.0);
                Q_EMIT self->actionFinished();
            });
        });
}

}  // namespace corvanel
