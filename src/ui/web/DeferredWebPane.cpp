/*
 * Holds the place of a web page with a thin progress bar until the page library has opened, then
 * settles into one of two states: a real pane that calls are forwarded to, or a text note when no
 * pane could be made. Before that, a new address replaces the pending one and scripts queue up in
 * order; the pane is built with that address and the queue then runs on it. Once the note stands,
 * loads and scripts are dropped.
 */
#include "ui/web/DeferredWebPane.h"

#include "ui/web/WebPaneLibrary.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace corvanel {

DeferredWebPane::DeferredWebPane(WebPaneConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), pendingURL_(config_.startURL) {
    setObjectName(config_.objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The same thin bar the page shows while it loads.
    waitingBar_ = new QProgressBar(this);
    waitingBar_->setObjectName(QStringLiteral("loadingBar"));
    waitingBar_->setRange(0, 100);
    waitingBar_->setValue(0);
    waitingBar_->setTextVisible(false);
    waitingBar_->setFixedHeight(3);
    layout->addWidget(waitingBar_);
    layout->addStretch(1);
    WebPaneLibrary::open(this, [this] { libraryOpened(); });
}

void DeferredWebPane::libraryOpened() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // takeAt gives up the layout item but not its widget, so both are deleted here. The stretch
    // item has no widget, and deleting null does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    waitingBar_ = nullptr;
    WebPaneConfig config = config_;
    config.startURL = pendingURL_;
    config.objectName = config_.objectName + QStringLiteral("View");
    pane_ = WebPaneLibrary::makeLoadedPane(config, this);
    if (!pane_) {
        note_ = new QLabel(config_.text ? config_.text(WebPaneLibrary::noteKey()) : WebPaneLibrary::noteKey(), this);
        note_->setObjectName(QStringLiteral("webPaneNote"));
        note_->setTextFormat(Qt::PlainText);
        note_->setWordWrap(true);
        note_->setAlignment(Qt::AlignCenter);
        layout->addWidget(note_, 1);
        pendingScripts_.clear();
    } else {
        layout->addWidget(pane_->widget(), 1);
        // The exchange empties the member before the first script runs, and pane_ is already set,
        // so a script requested from within this loop goes straight to the pane and cannot disturb
        // the iteration.
        for (auto& [script, done] : std::exchange(pendingScripts_, {}))
            pane_->runJavaScript(script, std::move(done));
    }
    // Told last, so a listener that asks for the state finds the pane or the note in place.
    if (config_.onChanged)
        config_.onChanged();
}

QUrl DeferredWebPane::url() const { return pane_ ? pane_->url() : pendingURL_; }
// Without a pane, waiting counts as loading; the note ends it.
bool DeferredWebPane::isLoading() const { return pane_ ? pane_->isLoading() : !note_; }
int DeferredWebPane::loadProgress() const { return pane_ ? pane_->loadProgress() : 0; }
bool DeferredWebPane::canGoBack() const { return pane_ && pane_->canGoBack(); }
bool DeferredWebPane::canGoForward() const { return pane_ && pane_->canGoForward(); }

void DeferredWebPane::goBack() {
    if (pane_)
        pane_->goBack();
}

void DeferredWebPane::goForward() {
    if (pane_)
        pane_->goForward();
}

void DeferredWebPane::reload() {
    if (pane_)
        pane_->reload();
}

void DeferredWebPane::load(const QUrl& url) {
    if (pane_)
        pane_->load(url);
    else if (!note_)
        pendingURL_ = url;
}

bool DeferredWebPane::showsNote() const { return pane_ ? pane_->showsNote() : note_ != nullptr; }

void DeferredWebPane::runJavaScript(const QString& script, std::function<void(const QVariant&)> done) {
    if (pane_)
        pane_->runJavaScript(script, std::move(done));
    else if (!note_)
        pendingScripts_.emplace_back(script, std::move(done));
}

qint64 DeferredWebPane::renderProcessId() const { return pane_ ? pane_->renderProcessId() : 0; }

}  // namespace corvanel
