#pragma once

#include "ui/web/WebPaneInterface.h"

#include <QWidget>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;

namespace corvanel {

// Stands in for a page while the web pages' library opens on its worker,
// then holds the library's own pane and passes everything on to it. What is
// asked of the page meanwhile (an address, scripts) waits for it. Main thread.
class DeferredWebPane final : public QWidget, public WebPane {
public:
    DeferredWebPane(WebPaneConfig config, QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    QUrl url() const override;
    bool isLoading() const override;
    int loadProgress() const override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void load(const QUrl& url) override;
    bool showsNote() const override;
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override;
    qint64 renderProcessId() const override;

    // The library's pane once it is there.
    WebPane* loadedPane() const { return pane_; }

private:
    void libraryOpened();

    WebPaneConfig config_;
    WebPane* pane_ = nullptr;
    QProgressBar* waitingBar_ = nullptr;
    QLabel* note_ = nullptr;
    QUrl pendingURL_;
    std::vector<std::pair<QString, std::function<void(const QVariant&)>>> pendingScripts_;
};

}  // namespace corvanel
