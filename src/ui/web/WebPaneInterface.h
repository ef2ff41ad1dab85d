#pragma once

#include "web/WebDiscoveryPageKit.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

namespace corvanel {

// What the player and the web pages' library (corvanel_webui, loaded with
// QLibrary) share: this header alone, with Qt types and callbacks only, so
// the library links nothing of ours and the player links no web engine.

// How a page is set up. Every callback runs on the main thread.
struct WebPaneConfig {
    QString objectName;
    QUrl startURL;
    // The one page script: the swipe text, then the bridge the library adds,
    // then the page's own script.
    QString swipeScript;
    QString pageScript;
    // The handler names the page's script may post to; others are dropped.
    QStringList handlerNames;
    // Empty: an off-the-record profile of the page's own. Otherwise the
    // persistent profile of that name, storage and cache in the folders.
    QString persistentProfileName;
    QString persistentStoragePath;
    QString cachePath;
    // Whether a navigation may go ahead (new windows come as main-frame
    // requests). Empty: only the start page's origin.
    std::function<bool(const QUrl& url, WebNavigationType type, bool isMainFrame)> acceptNavigation;
    // A post of the page's script: handler, body as JSON text, and the host
    // of the page's own address (the bridge lives in the main frame only).
    std::function<void(const QString& handler, const QString& bodyJSON, const QString& originHost)> onMessage;
    // Anything the screen shows changed: address, loading, progress, history.
    std::function<void()> onChanged;
    // Texts of the pane's own notes (the page stopped, Reload).
    std::function<QString(const QString& key)> text;
    // Tests only: whether a certificate error of this address is accepted
    // (the self-signed fixture). Empty: never.
    std::function<bool(const QUrl& url)> acceptCertificateForTesting;
    // Seconds a main-frame load may take before the pane offers Reload.
    int loadTimeoutSeconds = 30;
};

// One page in a view, with its progress bar and its notes. The widget owns
// the pane: deleting the widget deletes the page, then its profile.
class WebPane {
public:
    virtual ~WebPane() = default;
    virtual QWidget* widget() = 0;
    virtual QUrl url() const = 0;
    virtual bool isLoading() const = 0;
    virtual int loadProgress() const = 0;  // 0..100
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void load(const QUrl& url) = 0;
    // Whether the pane shows its note (renderer gone, load stuck) instead of the page.
    virtual bool showsNote() const = 0;
    // Runs script in the page's main frame (tests, benchmarks); the result
    // arrives on the main thread.
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // The page's renderer process (0 while none): tests end it.
    virtual qint64 renderProcessId() const = 0;
};

// The library's one exported symbol hands out this table.
struct WebPaneLibraryTable {
    static constexpr int kVersion = 1;
    int version = kVersion;
    WebPane* (*makePane)(const WebPaneConfig& config, QWidget* parent) = nullptr;
};

}  // namespace corvanel

// extern "C" const corvanel::WebPaneLibraryTable* corvanel_webui_table();
#define CORVANEL_WEBUI_ENTRY "corvanel_webui_table"
