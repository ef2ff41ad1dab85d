#pragma once

#include "ui/web/WebPaneInterface.h"

#include <QString>
#include <functional>

class QWidget;

namespace corvanel {

// Opens the web pages' library (corvanel_webui) on a worker thread the first
// time a page is shown; the pane stands in for its page meanwhile. As root the web engine's sandbox cannot start and the engine ends
// the whole process, so there the library is opened only when the sandbox
// was turned off from outside (QTWEBENGINE_DISABLE_SANDBOX); Kavio never
// turns it off. Main thread.
class WebPaneLibrary {
public:
    enum class Availability { available, sandboxAsRoot, missing };

    // Whether pages can be shown; opens nothing (a library that is there but
    // fails to open leaves the pane with its note).
    static Availability availability();
    // A new pane, or null when pages cannot be shown (the caller shows
    // noteText() instead).
    static WebPane* makePane(WebPaneConfig config, QWidget* parent);
    // Opens the library on a worker thread; `ready` runs on the main thread
    // once it is open or failed to open, unless `context` is gone by then.
    static void open(QObject* context, std::function<void()> ready);
    // The library's own pane, once open(); null when the library failed.
    static WebPane* makeLoadedPane(const WebPaneConfig& config, QWidget* parent);
    // The note for a pane that cannot be shown, saying why: as root, the
    // sandbox; otherwise that this system has no web pages.
    static QString noteKey();

    // Tests: accept the certificate of these addresses (a self-signed fixture).
    static void setCertificateHookForTesting(std::function<bool(const QUrl&)> hook);
    // Tests: where the library is looked for; empty goes back to the default.
    static void setLibraryPathForTesting(const QString& path);
};

}  // namespace corvanel
