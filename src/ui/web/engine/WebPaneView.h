#pragma once

#include "ui/web/WebPaneInterface.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace corvanel {

class WebPaneBridge;
class WebPanePage;

// The library's page pane: a view of one page with a thin progress bar, and
// a note with Reload in its place when the page's renderer ends or a load
// never finishes, and one with Try Again when the site cannot be reached.
// Main thread.
class WebPaneView : public QWidget, public WebPane {
    Q_OBJECT
public:
    WebPaneView(WebPaneConfig config, QWidget* parent = nullptr);
    ~WebPaneView() override;

    QWidget* widget() override { return this; }
    QUrl url() const override;
    bool isLoading() const override { return loading_; }
    int loadProgress() const override { return progress_; }
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void load(const QUrl& url) override;
    bool showsNote() const override;
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override;
    qint64 renderProcessId() const override;

    // The script a page of this pane gets: swipe text, bridge, page script.
    static QString pageScript(const WebPaneConfig& config);

private:
    // The page comes in steps, each on a turn of its own: the profile (the
    // engine's start the first time), the page with its script and bridge,
    // then the view and the first load.
    void startEngine();
    void openProfile();
    void makePage();
    void makeView();
    bool accept(const QUrl& url, WebNavigationType type, bool isMainFrame);
    void showNote(const QString& key, const QString& buttonKey = QStringLiteral("ios.podcast.browser.reload"));
    void hideNote();
    void changed();

    WebPaneConfig config_;
    std::shared_ptr<QWebEngineProfile> profile_;
    WebPanePage* page_ = nullptr;
    WebPaneBridge* bridge_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QWidget* pageArea_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QTimer* loadTimer_ = nullptr;
    // What was asked of the page before it existed.
    QUrl pendingURL_;
    std::vector<std::pair<QString, std::function<void(const QVariant&)>>> pendingScripts_;
    QUrl newWindowURL_;  // let through once: the new-window request already passed
    bool loading_ = false;
    int progress_ = 0;
};

}  // namespace corvanel
