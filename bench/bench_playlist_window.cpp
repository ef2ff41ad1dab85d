// The playlist window taking a big drop: 10,000 tagged files in album folders
// dropped on an empty playlist of the offscreen window, beside the same files
// imported by the library directly, each into a fresh store. Times to the
// importing view and to the 10,000 rows painted, and the longest main-thread
// gap while the dropped import runs. Then the whole road of Import Folder:
// a folder of 250 album folders with 5,000 songs chosen in the panel, every
// album offered by the sheet and confirmed, one playlist each, with covers
// (import.folder_sheet.files_per_s), beside the drop's rate.
#include "BenchSupport.h"

#include "library/FolderMonitor.h"
#include "library/LibraryManager.h"
#include "library/LibraryImporter.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/PlaylistIdentifier.h"
#include "model/StoreStack.h"
#include "platform/notify/Console.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/FileDialogs.h"
#include "ui/library/FolderImportSelectionSheet.h"
#include "ui/library/PlaylistImportingView.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewImports.h"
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
constexpr int kSheetFiles = 5000;
constexpr int kSheetTracksPerAlbum = 20;  // 250 album folders

// The Import Folder panel answering with one folder.
class ChosenFolder final : public FileDialogs {
public:
    explicit ChosenFolder(QString folder) : folder_(std::move(folder)) {}
    // An empty answer stands for a cancelled panel. Like chooseFolder below, it answers before the
    // call returns, so no window opens and the caller must be ready for its callback at once.
    void openFile(QWidget*, FilePanel, const QString&, const QStringList&, Answer answer) override {
        answer(std::nullopt);
    }
    void saveFile(QWidget*, FilePanel, const QString&, const QString&, const QStringList&, Answer answer) override {
        answer(std::nullopt);
    }
    void chooseFolder(QWidget*, FilePanel, const QString&, Answer answer) override { answer(folder_); }

private:
    QString folder_;
};

// Calls back on every paint of the widgets it watches (before they paint).
class PaintWatch : public QObject {
public:
    std::function<void()> onPaint;
    // Runs the callback if one is set, then returns false so that the widget still receives the
    // event. Times taken in the callback therefore exclude the paint it announces.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && onPaint)
            onPaint();
        return false;
    }
};

// Imports the album folders without any window and returns the milliseconds taken. The store is
// opened and the playlist created before the clock starts. The number of added files goes out
// through added, which main then uses as the row count the dropped import must reach.
double directImportMs(const QString& storeFolder, const bench::Library& library, int& added) {
    StoreStack stack(storeFolder + QStringLiteral("/CorvanelModel.sqlite"));
    stack.persistentContainer();
    LibraryManager manager(nullptr, &stack);
    const auto playlist = manager.playlistCatalog().createPlaylist(QStringLiteral("Direct"));
    const double start = bench::wallSeconds();
    const PlaylistImportResult result =
        QCoro::waitFor(manager.importer().importFilesAndAddToPlaylist(library.albumFolders, playlist));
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
    // Both libraries are made from this one encoded file, so nothing can be measured without it
    // and the run ends.
    if (!bench::encodeToneMp3(tone, 22)) {
        std::fprintf(stderr, "could not encode the tone\n");
        return 1;
    }
    const QList<QByteArray> covers = bench::makeAlbumCovers(kCovers, 600, 200, 40, 85);
    const bench::Library library = bench::makeLibrary(root + QStringLiteral("/lib10k"), kFiles, tone, covers);

    int directAdded = 0;
    // The direct import, the drop and the sheet each get a folder and store of their own. In a
    // shared one, later imports would meet files already added.
    QDir().mkpath(root + QStringLiteral("/direct"));
    const double directMs = directImportMs(root + QStringLiteral("/direct"), library, directAdded);

    QDir().mkpath(root + QStringLiteral("/drop"));
    StoreStack stack(root + QStringLiteral("/drop/CorvanelModel.sqlite"));
    stack.persistentContainer();
    LibraryManager manager(nullptr, &stack);
    manager.trackList().loadTracks();
    const auto playlist = manager.playlistCatalog().createPlaylist(QStringLiteral("Dropped"));
    AppContext context;
    context.localization = &LocalizationManager::shared();
    context.library = &manager;
    context.presentation = LibrarySectionPresentation::detachedWindow(LibrarySection::playlist);
    PlaylistView view(context);
    view.resize(396, 600);
    view.show();
    // Selected before the drop, so that the rows counted below are those of the empty playlist.
    view.state().selectPlaylist(PlaylistIdentifier::custom(playlist->id()));
    QCoreApplication::processEvents();

    // The paint callbacks capture these by reference. start is set again just before the drop, and
    // -1 means the moment hasn't come, which is also what gets reported if it never does.
    double start = 0;
    double feedbackMs = -1;
    double doneMs = -1;
    PaintWatch importingPaints;
    importingPaints.onPaint = [&] {
        // Keeps the first paint only; later ones, such as progress updates, leave the figure
        // alone.
        if (feedbackMs < 0)
            feedbackMs = (bench::wallSeconds() - start) * 1000.0;
    };
    view.importingView()->installEventFilter(&importingPaints);
    PaintWatch listPaints;
    listPaints.onPaint = [&] {
        // A paint counts as the end only when the import has stopped and the list holds at least
        // as many rows as the direct import added. Paints with part of the rows, made while files
        // are still coming in, are passed over.
        if (doneMs < 0 && !manager.isImporting() && int(view.state().listing().filteredTracks().size()) >= directAdded)
            doneMs = (bench::wallSeconds() - start) * 1000.0;
    };
    view.trackList()->viewport()->installEventFilter(&listPaints);

    QWidget* dropHost = view.currentColumnView()->parentWidget();
    // The drag and drop events keep only a pointer to this, so it has to outlive both of them.
    QMimeData data;
    data.setUrls(library.albumFolders);
    const QPoint at = dropHost->rect().center();

    // Turns the event loop until `done` holds, ten minutes at most.
    const auto spin = [](const std::function<bool()>& done) {
        const double until = bench::wallSeconds() + 600;
        while (!done() && bench::wallSeconds() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Asks again after the loop, so the result tells a met condition from a wait that ran out.
        return done();
    };
    bench::StallMeter stalls;
    stalls.start();
    // Set after all the preparation, so both figures count from the drag entering the window.
    start = bench::wallSeconds();
    {
        // Enter comes before drop, as in a real drag, so a handler that prepares or accepts on
        // entering has done so by then. Both go straight to the widget, without a platform drag
        // session.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropHost, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropHost, &drop);
    }
    // The result isn't needed: after a timeout doneMs is still -1, and the ratio and rate below
    // become 0.
    spin([&] { return doneMs >= 0; });
    const double maxStall = stalls.stop();
    bench::report("playlist.drop_10k.direct_ms", directMs);
    bench::report("playlist.drop_10k.feedback_ms", feedbackMs);
    bench::report("playlist.drop_10k.ms", doneMs);
    bench::report("playlist.drop_10k.ratio", directMs > 0 && doneMs > 0 ? doneMs / directMs : 0);
    bench::report("playlist.drop_10k.max_stall_ms", maxStall);
    bench::report("playlist.drop_10k.rows", double(view.state().listing().filteredTracks().size()));
    // Files per second: 10,000 files in 20,000 ms would give 500.
    const double dropRate = doneMs > 0 ? directAdded / (doneMs / 1000.0) : 0;
    bench::report("playlist.drop_10k.files_per_s", dropRate);

    // Import Folder through the sheet, into a store of its own.
    const QString music = root + QStringLiteral("/tree/Music");
    bench::makeLibrary(music, kSheetFiles, tone, covers, kSheetTracksPerAlbum);
    QDir().mkpath(root + QStringLiteral("/sheet"));
    StoreStack sheetStack(root + QStringLiteral("/sheet/CorvanelModel.sqlite"));
    sheetStack.persistentContainer();
    LibraryManager sheetManager(nullptr, &sheetStack);
    sheetManager.trackList().loadTracks();
    FolderMonitor monitor(sheetStack, sheetManager);
    FolderMonitor::setShared(&monitor);
    FileDialogs::setShared(std::make_unique<ChosenFolder>(music));
    // A copy in which only the library is replaced, so the second view has the same language and
    // presentation as the first but works on its own store.
    AppContext sheetContext = context;
    sheetContext.library = &sheetManager;
    PlaylistView sheetView(sheetContext);
    sheetView.resize(396, 600);
    sheetView.show();
    QCoreApplication::processEvents();
    bool offered = false;
    QObject::connect(&sheetView.imports(), &PlaylistViewImports::folderOfferFinished, [&] { offered = true; });
    const double sheetStart = bench::wallSeconds();
    sheetView.openImportFolderPanel();
    double sheetMs = -1;
    // Waits for the offer first and only then asks for the sheet, which is null if none came up.
    // In that case the block is skipped and sheetMs stays -1.
    if (spin([&] { return offered; }) && sheetView.folderImportSheet()) {
        const double offeredMs = (bench::wallSeconds() - sheetStart) * 1000.0;
        FolderImportSelectionSheet* sheet = sheetView.folderImportSheet();
        std::printf("# folder sheet: %lld folders offered, %lld chosen, after %.0f ms\n",
                    qlonglong(sheet->selection().candidates.size()), qlonglong(sheet->selectedURLs().size()),
                    offeredMs);
        // Confirms the selection just as the sheet made it; the line printed above shows how many
        // of the offered folders that covers.
        sheet->confirmFolderImport();
        // Having no running import isn't enough, since that could also be true before the first
        // one starts. The store began empty, so requiring 5,000 tracks shows that the work was
        // done.
        if (spin([&] {
                return sheetView.imports().runningImports() == 0 && !sheetManager.isImporting() &&
                       int(sheetManager.tracks().size()) >= kSheetFiles;
            }))
            sheetMs = (bench::wallSeconds() - sheetStart) * 1000.0;
    }
    // Printed in any case, so after a timeout it shows how far the import got.
    std::printf("# folder sheet: %d tracks in the store\n", int(sheetManager.tracks().size()));
    const double sheetRate = sheetMs > 0 ? kSheetFiles / (sheetMs / 1000.0) : 0;
    bench::report("import.folder_sheet.ms", sheetMs);
    bench::report("import.folder_sheet.files_per_s", sheetRate);
    // The drop's rate over the sheet's: 500 against 250 files per second gives 2, so above 1 the
    // drop is faster. Without a sheet time it is -1.
    bench::report("import.folder_sheet.drop_ratio", sheetRate > 0 ? dropRate / sheetRate : -1);
    FileDialogs::setShared(nullptr);
    // The shared pointer refers to a local, so it is cleared before main returns and the monitor
    // is destroyed.
    FolderMonitor::setShared(nullptr);
    return 0;
}
