#include "ui/web/WebPaneLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <unistd.h>

namespace corvanel {
namespace {

struct State {
    const WebPaneLibraryTable* table = nullptr;
    bool tried = false;
    QString testPath;
    std::function<bool(const QUrl&)> certificateHook;
};

State& state() {
    static State s;
    return s;
}

QStringList candidatePaths() {
    if (!state().testPath.isEmpty())
        return {state().testPath};
    const QString name = QStringLiteral("libcorvanel_webui.so");
    QStringList paths;
#ifdef CORVANEL_WEBUI_BUILD_DIR
    paths << QDir(QStringLiteral(CORVANEL_WEBUI_BUILD_DIR)).filePath(name);
#endif
    paths << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/kavio/") + name);
    return paths;
}

const WebPaneLibraryTable* loadTable() {
    State& s = state();
    if (s.tried)
        return s.table;
    s.tried = true;
    for (const QString& path : candidatePaths()) {
        if (!QFileInfo::exists(path))
            continue;
        auto* library = new QLibrary(path);  // stays loaded for the process
        using Entry = const WebPaneLibraryTable* (*)();
        const auto entry = reinterpret_cast<Entry>(library->resolve(CORVANEL_WEBUI_ENTRY));
        if (!entry) {
            qWarning("Web pages unavailable: %s", qPrintable(library->errorString()));
            delete library;
            continue;
        }
        const WebPaneLibraryTable* table = entry();
        if (table && table->version == WebPaneLibraryTable::kVersion && table->makePane) {
            s.table = table;
            break;
        }
    }
    return s.table;
}

}  // namespace

WebPaneLibrary::Availability WebPaneLibrary::availability() {
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        return Availability::sandboxAsRoot;
    return loadTable() ? Availability::available : Availability::missing;
}

WebPane* WebPaneLibrary::makePane(WebPaneConfig config, QWidget* parent) {
    if (availability() != Availability::available)
        return nullptr;
    if (!config.acceptCertificateForTesting && state().certificateHook)
        config.acceptCertificateForTesting = state().certificateHook;
    return state().table->makePane(config, parent);
}

void WebPaneLibrary::setCertificateHookForTesting(std::function<bool(const QUrl&)> hook) {
    state().certificateHook = std::move(hook);
}

void WebPaneLibrary::setLibraryPathForTesting(const QString& path) {
    State& s = state();
    s.testPath = path;
    s.tried = false;
    s.table = nullptr;
}

}  // namespace corvanel
