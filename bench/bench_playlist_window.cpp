// The playlist window taking a big drop: 10,000 tagged files in album folders
// dropped on an empty playlist of the offscreen window, beside the same files
// imported by the library directly, each into a fresh store. Times to the
// importing view and to the 10,000 rows painted, and the longest main-thread
// gap while the dropped import runs.
#include "BenchSupport.h"

#include "app/AppContext.h"
#include "library/LibraryManager.h"
#include "model/CoreDataStack.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/PlaylistIdentifier.h"
#include "platform/notify/Console.h"
#include "ui/library/PlaylistImportingView.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewState.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <qcoro/qcorotask.h>
#include <cstdio>
#include <functional>

using namespace corvanel;

namespace {

constexpr int kFiles = 10000;
constexpr int kCovers = 100;

// Calls back on every paint of the widgets it watches (before they paint).
class PaintWatch : public QObject {
public:
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && onPaint)
            onPaint();
        return false;
    }
};

double directImportMs(const QString& storeFolder, const bench::Library& library, int& added) {
    CoreDataStack stack(storeFolder + QStringLiteral("/CorvanelModel.sqlite"));
    stack.persistentContainer();
    LibraryManager manager(nullptr, &stack);
    const auto playlist = manager.createPlaylist(QStringLiteral("Direct"));
    const double start = bench::wallSeconds();
    const PlaylistImportResult result =
        QCoro::waitFor(manager.importFilesAndAddToPlaylist(library.albumFolders, playlist));
    added = result.addedCount;
    return (bench::wallSeconds() - start) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TempHome home;
    QApplication app(argc, argv);
    Console::setSink([](const QString&) {});

    const QString root = home.path();
    const QString tone = root + QStringLiteral("/tone.mp3");
    if (!bench::encodeToneMp3(tone, 22)) {
        std::fprintf(stderr, "could not encode the tone\n");
        return 1;
    }
    const QList<QByteArray> covers = bench::makeAlbumCovers(kCovers, 600, 200, 40, 85);
    const bench::Library library = bench::makeLibrary(root + QStringLiteral("/lib10k"), kFiles, tone, covers);

    int directAdded = 0;
    QDir().mkpath(root + QStringLiteral("/direct"));
    const double directMs = directImportMs(root + QStringLiteral("/direct"), library, directAdded);

    QDir().mkpath(root + QStringLiteral("/drop"));
    CoreDataStack stack(root + QStringLiteral("/drop/CorvanelModel.sqlite"));
    stack.persistentContainer();
    LibraryManager manager(nullptr, &stack);
    manager.loadTracks();
    const auto playlist = manager.createPlaylist(QStringLiteral("Dropped"));
    AppContext context;
    context.localization = &LocalizationManager::shared();
    context.library = &manager;
    context.presentation = LibrarySectionPresentation::detachedWindow(LibrarySection::playlist);
    PlaylistView view(context);
    view.resize(396, 600);
    view.show();
    view.state().selectPlaylist(PlaylistIdentifier::custom(playlist->id()));
    QCoreApplication::processEvents();

    double start = 0;
    double feedbackMs = -1;
    double doneMs = -1;
    PaintWatch importingPaints;
    importingPaints.onPaint = [&] {
        if (feedbackMs < 0)
            feedbackMs = (bench::wallSeconds() - start) * 1000.0;
    };
    view.importingView()->installEventFilter(&importingPaints);
    PaintWatch listPaints;
    listPaints.onPaint = [&] {
        if (doneMs < 0 && !manager.isImporting() && int(view.state().filteredTracks().size()) >= directAdded)
            doneMs = (bench::wallSeconds() - start) * 1000.0;
    };
    view.trackList()->viewport()->installEventFilter(&listPaints);

    QWidget* dropHost = view.currentColumnView()->parentWidget();
    QMimeData data;
    data.setUrls(library.albumFolders);
    const QPoint at = dropHost->rect().center();

    bench::StallMeter stalls;
    stalls.start();
    start = bench::wallSeconds();
    {
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropHost, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropHost, &drop);
    }
    while (doneMs < 0 && bench::wallSeconds() - start < 600)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double maxStall = stalls.stop();
    bench::report("playlist.drop_10k.direct_ms", directMs);
    bench::report("playlist.drop_10k.feedback_ms", feedbackMs);
    bench::report("playlist.drop_10k.ms", doneMs);
    bench::report("playlist.drop_10k.ratio", directMs > 0 && doneMs > 0 ? doneMs / directMs : 0);
    bench::report("playlist.drop_10k.max_stall_ms", maxStall);
    bench::report("playlist.drop_10k.rows", double(view.state().filteredTracks().size()));
    return 0;
}
