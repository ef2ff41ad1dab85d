/*
 * Finds the web pages' library on disk, opens it at most once per library path and builds panes
 * from the table it hands out. One shared state holds the outcome: open() starts a worker and
 * queues callbacks, and finishOpening() records the result and runs them. makePane() gives a
 * deferred pane until that outcome is known, while makeLoadedPane() needs the table at once and
 * blocks for it. The state is touched on the main thread only; the worker gets copies and posts
 * its result back.
 */
#include "ui/web/WebPaneLibrary.h"

#include "ui/web/DeferredWebPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QThread>
#include <future>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

// `tried` with a null `table` means opening failed, and that stays the answer until the path is
// changed. A valid `opening` means a worker has been started and its result is not yet recorded.
struct State {
    const WebPaneLibraryTable* table = nullptr;
    bool tried = false;
    int generation = 0;  // a worker of an earlier library path reports nothing
    std::shared_future<const WebPaneLibraryTable*> opening;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    QString testPath;
    std::function<bool(const QUrl&)> certificateHook;
};

State& state() {
    static State s;
    return s;
}

// In order of preference: the build folder, where one is compiled in, comes before the installed
// place relative to the executable. A test path replaces both, so a test never falls back to
// another copy.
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

bool anyCandidateExists() {
    for (const QString& path : candidatePaths())
        if (QFileInfo::exists(path))
            return true;
    return false;
}

// Any thread: the engine's libraries take a few hundred milliseconds to map
// and relocate, so this runs on a worker of its own.
const WebPaneLibraryTable* openTable(const QStringList& paths) {
    for (const QString& path : paths) {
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
        // The version is compared before the rest of the table is used, as another version may lay
        // it out differently. A mismatch moves on to the next path.
        if (table && table->version == WebPaneLibraryTable::kVersion && table->makePane)
            return table;
    }
    return nullptr;
}

// Can be reached twice for one opening: loadTable() may take the worker's result first, and the
// worker's queued report then finds `tried` set and does nothing.
void finishOpening(const WebPaneLibraryTable* table) {
    State& s = state();
    if (s.tried)
        return;
    s.tried = true;
    s.table = table;
    s.opening = {};
    // The list is emptied and the result stored before any callback runs, so a callback may call
    // open() or makeLoadedPane() again without disturbing this loop.
    for (auto& [context, ready] : std::exchange(s.waiting, {}))
        if (context && ready)
            ready();
}

// Main thread: the table now, waiting for a worker that is still at it.
const WebPaneLibraryTable* loadTable() {
    State& s = state();
    if (!s.tried)
        finishOpening(s.opening.valid() ? s.opening.get() : openTable(candidatePaths()));
    return s.table;
}

}  // namespace

WebPaneLibrary::Availability WebPaneLibrary::availability() {
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        return Availability::sandboxAsRoot;
    const State& s = state();
    if (s.tried)
        return s.table ? Availability::available : Availability::missing;
    // Before the first opening only the file's presence counts, so this answer can turn from
    // available to missing later.
    return anyCandidateExists() ? Availability::available : Availability::missing;
}

QString WebPaneLibrary::noteKey() {
    return availability() == Availability::sandboxAsRoot ? QStringLiteral("ios.web.unavailableAsRoot")
                                                         : QStringLiteral("ios.web.unavailable");
}

void WebPaneLibrary::open(QObject* context, std::function<void()> ready) {
    State& s = state();
    if (s.tried) {
        // Queued even though the result is known, so `ready` never runs inside open() itself.
        QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
        return;
    }
    // Joins the list before the check below: a second caller during an opening waits for the same
    // worker.
    s.waiting.emplace_back(context, std::move(ready));
    if (s.opening.valid())
        return;
    auto promise = std::make_shared<std::promise<const WebPaneLibraryTable*>>();
    s.opening = promise->get_future().share();
    QThread* worker = QThread::create([promise, paths = candidatePaths(), generation = s.generation] {
        const WebPaneLibraryTable* table = openTable(paths);
        // Set before the report is posted: a main thread blocked in loadTable() runs no events and
        // can be released only by the future.
        promise->set_value(table);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [table, generation] {
                if (generation == state().generation)
                    finishOpening(table);
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("web pages library"));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

WebPane* WebPaneLibrary::makePane(WebPaneConfig config, QWidget* parent) {
    if (availability() != Availability::available)
        return nullptr;
    if (!config.acceptCertificateForTesting && state().certificateHook)
        config.acceptCertificateForTesting = state().certificateHook;
    if (!state().tried)
        return new DeferredWebPane(std::move(config), parent);
    // The table is not null here: once `tried` is set, availability() reports available only with
    // a table.
    return state().table->makePane(config, parent);
}

WebPane* WebPaneLibrary::makeLoadedPane(const WebPaneConfig& config, QWidget* parent) {
    const WebPaneLibraryTable* table = loadTable();
    return table ? table->makePane(config, parent) : nullptr;
}

void WebPaneLibrary::setCertificateHookForTesting(std::function<bool(const QUrl&)> hook) {
    state().certificateHook = std::move(hook);
}

void WebPaneLibrary::setLibraryPathForTesting(const QString& path) {
    State& s = state();
    // The worker finishes first, then the new generation makes its still queued report void.
    // Callbacks waiting for the old path are dropped without being run.
    if (s.opening.valid())
        s.opening.wait();
    ++s.generation;
    s.testPath = path;
    s.tried = false;
    s.table = nullptr;
    s.opening = {};
    s.waiting.clear();
}

}  // namespace corvanel
