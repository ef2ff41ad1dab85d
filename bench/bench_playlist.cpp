// The playlist view with 50,000 songs: a sidebar click to the big list's
// first paint beside the same for an empty list, the memory the big list
// takes, and re-sorting by each key against a plain stable sort of keys
// extracted beforehand (file-browser comparison) in the same run.
#include "BenchSupport.h"

#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SortType.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "model/TrackSorting.h"
#include "platform/notify/Console.h"
#include "ui/kit/AppContext.h"
#include "ui/library/PlaylistEmptyStateView.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistToolbar.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewState.h"

#include <QApplication>
#include <QFileInfo>
#include <QListView>
#include <QRandomGenerator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>
#include <cstdio>
#include <random>

using namespace corvanel;

namespace {

constexpr int kTracks = 50000;

// Counts paints of a widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    // Counts the event before the widget handles it, and returns false so that the widget still
    // paints.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A left click at `at`, as the window system delivers it.
void click(QWidget* target, QPoint at) {
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // On release the button that changed is the left one, but none is held any more, hence
    // NoButton as the state.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Sends the key straight to the target, so neither window focus nor the platform's input path
// matters. A line edit inserts the text, while for Backspace the key code does the work and the
// text is empty.
void type(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Runs the action and returns the milliseconds until the watch has counted another paint. The
// counter is read before the action, so a paint made synchronously inside it counts too. Without
// any paint the wait gives up after 30 seconds and returns about 30,000, not an error.
double untilPainted(PaintWatch& watch, const std::function<void()>& act) {
    const int before = watch.paints;
    const double start = bench::wallSeconds();
    act();
    while (watch.paints == before && bench::wallSeconds() - start < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return (bench::wallSeconds() - start) * 1000.0;
}

// The result becomes part of the reported figure's name, so changing a string renames that figure.
const char* sortName(SortType t) {
    switch (t) {
    case SortType::title: return "title";
    case SortType::fileName: return "fileName";
    case SortType::artist: return "artist";
    case SortType::album: return "album";
    case SortType::duration: return "duration";
    case SortType::dateAdded: return "dateAdded";
    default: return "custom";
    }
}

// The reference: keys taken out first, then one stable sort.
double referenceSortMs(const std::vector<std::shared_ptr<Track>>& tracks, SortType type) {
    struct Keyed {
        QString text;
        double number = 0;
        int index = 0;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(tracks.size());
    // All keys are copied out before the clock starts, so the returned time is that of the sort
    // alone.
    for (int i = 0; i < int(tracks.size()); ++i) {
        const Track& t = *tracks[i];
        Keyed k;
        k.index = i;
        switch (type) {
        case SortType::title: k.text = t.title(); break;
        // Only the part after the last slash is compared: "/home/user/Music/7/amour 12.flac" sorts
        // as "amour 12.flac".
        case SortType::fileName: k.text = QFileInfo(t.fileURLString()).fileName(); break;
        case SortType::artist: k.text = t.artist(); break;
        case SortType::album: k.text = t.album(); break;
        case SortType::duration: k.number = t.duration(); break;
        // A millisecond count of this size is far below 2^53, so the double holds it exactly and
        // no two dates merge.
        case SortType::dateAdded: k.number = double(t.addedDate().value_or(QDateTime()).toMSecsSinceEpoch()); break;
        default: break;
        }
        keyed.push_back(std::move(k));
    }
    const double start = bench::wallSeconds();
    const bool numeric = type == SortType::duration || type == SortType::dateAdded;
    // Stability matters because keys repeat: 600 possible durations over 50,000 tracks leave about
    // 83 tracks on each, and those keep their incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [numeric](const Keyed& a, const Keyed& b) {
        return numeric ? a.number < b.number : localizedStandardCompare(a.text, b.text) < 0;
    });
    return (bench::wallSeconds() - start) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, since the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TempHome home;
    QApplication app(argc, argv);
    // Discards console messages, so writing them neither costs time nor mixes with the reported
    // figures.
    Console::setSink([](const QString&) {});
    const QString storePath = home.path() + QStringLiteral("/store/CorvanelModel.sqlite");
    // Accents and mixed case make the text comparison do real work. "Love" also feeds the search
    // below: title, artist and album each draw one of nine words, so about 1 - (8/9)^3, or 30
    // percent of the tracks, match "love".
    const QStringList words{QStringLiteral("Éclair"), QStringLiteral("Ångström"), QStringLiteral("çava"),
                            QStringLiteral("Zürich"), QStringLiteral("ñandú"), QStringLiteral("Øresund"),
                            QStringLiteral("amour"), QStringLiteral("Love"), QStringLiteral("été")};
    // The fixed seed gives the same library on every run, as long as the calls below keep their
    // order. Adding or moving one changes all the values after it.
    QRandomGenerator random(7);
    bench::fillTracks(storePath, kTracks, [&](Track& t, int i) {
        const QString word = words[random.bounded(int(words.size()))];
        // The index at the end keeps every title distinct even when word and number coincide.
        t.setTitle(QStringLiteral("%1 %2 song %3").arg(word).arg(random.bounded(1000)).arg(i));
        t.setArtist(words[random.bounded(int(words.size()))] + QStringLiteral(" band %1").arg(random.bounded(900)));
        t.setAlbum(words[random.bounded(int(words.size()))] + QStringLiteral(" %1").arg(random.bounded(4000)));
        t.setDuration(60 + random.bounded(600));
        // Spreads the dates over 100,000,000 seconds, a little more than three years.
        t.setAddedDate(QDateTime::fromSecsSinceEpoch(1600000000 + random.bounded(100000000)));
        t.setFileURLString(QStringLiteral("/home/user/Music/%1/%2 %3.flac").arg(i % 500).arg(word).arg(random.bounded(100000)));
    });
    StoreStack stack(storePath);
    stack.persistentContainer();
    LibraryManager library(nullptr, &stack);
    library.trackList().loadTracks();
    QCoreApplication::processEvents();
    // Copies the pointers, so the shuffle leaves the library's own list alone.
    std::vector<std::shared_ptr<Track>> all(library.tracks().begin(), library.tracks().end());
    // Shuffling gives the playlist an order unrelated to any sort key. The same vector later feeds
    // the reference sort, so both sorts start from one order, and the fixed seed repeats it in
    // each run.
    std::shuffle(all.begin(), all.end(), std::mt19937(3));
    auto big = library.playlistCatalog().createPlaylist(QStringLiteral("Big"));
    for (const auto& t : all)
        big->addTrack(t->id());
    auto empty = library.playlistCatalog().createPlaylist(QStringLiteral("Empty"));
    // One save stores both playlists with all their entries. On failure the run stops before it
    // reports any figure.
    if (!stack.persistentContainer().viewContext().save().ok()) {
        std::fprintf(stderr, "could not store the playlists\n");
        return 1;
    }

    AppContext context;
    context.localization = &LocalizationManager::shared();
    context.library = &library;
    context.presentation = LibrarySectionPresentation::drawer();
    // Read before the view exists, so the reported growth includes the view itself and whatever
    // the clicks below leave allocated, not the library loaded earlier.
    const long rssBefore = bench::procStatusKiB("VmRSS");
    auto* view = new PlaylistView(context);
    view->resize(396, 600);
    view->show();
    QCoreApplication::processEvents();
    // The list's first paint, or the empty state's for the empty list.
    PaintWatch watch(view->trackList()->viewport());
    // The same watch covers both widgets, so untilPainted ends at whichever of them the click
    // brings up.
    view->emptyStateView()->installEventFilter(&watch);
    PlaylistSidebarView* sidebar = view->sidebar();
    // Looks the row up anew for each click, in case the sidebar has changed its layout. visualRect
    // answers in viewport coordinates, so the viewport is the target. The lambda hides the free
    // function of the same name, hence the :: in its body.
    auto click = [&](const QUuid& id) {
        const QRect r = sidebar->visualRect(sidebar->model()->index(sidebar->rowOf(id), 0));
        ::click(sidebar->viewport(), r.center());
    };
    // Warm up once each way, then measure.
    untilPainted(watch, [&] { click(empty->id()); });
    untilPainted(watch, [&] { click(big->id()); });
    std::vector<double> emptyMs, bigMs;
    // Alternating means every click lands on the playlist that isn't selected, so each one really
    // switches lists and causes a paint.
    for (int i = 0; i < 5; ++i) {
        emptyMs.push_back(untilPainted(watch, [&] { click(empty->id()); }));
        bigMs.push_back(untilPainted(watch, [&] { click(big->id()); }));
    }
    const long rssAfter = bench::procStatusKiB("VmRSS");
    bench::report("playlist.show_50k.ms", bench::median(bigMs));
    bench::report("playlist.show_50k.empty_ms", bench::median(emptyMs));
    // The readings are in KiB, so dividing by 1024 gives MiB.
    bench::report("playlist.show_50k.mb", double(rssAfter - rssBefore) / 1024.0);

    for (SortType type : {SortType::title, SortType::fileName, SortType::artist, SortType::album,
                          SortType::duration, SortType::dateAdded}) {
        std::vector<double> ours, reference;
        for (int i = 0; i < 3; ++i) {
            // Back to the custom order between runs, so each run sorts afresh.
            untilPainted(watch, [&] { view->state().orderEditor().selectSortType(SortType::customOrder); });
            // Measures from choosing the key to the next paint, which takes in everything the view
            // does on the way, while the reference below is only a sort.
            ours.push_back(untilPainted(watch, [&] { view->state().orderEditor().selectSortType(type); }));
            // From the list's own order, as ours starts: the just sorted rows
            // would hand the reference a sorted input, a near-linear merge.
            reference.push_back(referenceSortMs(all, type));
        }
        const double ms = bench::median(ours);
        const double ref = bench::median(reference);
        const std::string base = std::string("playlist.sort_") + sortName(type);
        bench::report((base + ".ms").c_str(), ms);
        bench::report((base + ".ref_ms").c_str(), ref);
        // A reference of zero reports a ratio of 0 instead of dividing by it.
        bench::report((base + ".ratio").c_str(), ref > 0 ? ms / ref : 0);
    }
    // ---- search over 50,000 titles: "love" typed and erased ----
    untilPainted(watch, [&] { view->state().orderEditor().selectSortType(SortType::title); });
    // The search is to run over titles in ascending order. If the first selection left another
    // state, the key is selected once more.
    if (view->state().listing().currentSortType() != SortType::title || !view->state().listing().currentSortAscending())
        untilPainted(watch, [&] { view->state().orderEditor().selectSortType(SortType::title); });
    view->toolbar()->toggleSearch();
    // Lets the search field open and settle before the first key, so that work isn't charged to a
    // keystroke.
    QCoreApplication::processEvents();
    std::vector<double> keystrokes;
    std::vector<double> naive;
    const QString word = QStringLiteral("love");
    // Held by value and taken before any query is typed, so the plain passes keep scanning the
    // full list while the view filters its own.
    const auto base = view->state().listing().sortedTracks();
    // The comparison: lowercases up to three fields per track and stops at the first that contains
    // the query. It keeps no state between calls, so a longer query gains nothing from the shorter
    // one before it.
    auto naivePass = [&](const QString& query) {
        const double start = bench::wallSeconds();
        const QString q = query.toLower();
        std::size_t kept = 0;
        for (const auto& t : base)
            if (t->title().toLower().contains(q) || t->artist().toLower().contains(q) ||
                t->album().toLower().contains(q))
                ++kept;
        const double ms = (bench::wallSeconds() - start) * 1000.0;
        // kept can't get near this value. Testing it makes the count needed, so the loop above
        // can't be dropped.
        if (kept == std::size_t(-1))
            std::fprintf(stderr, "never\n");
        return ms;
    };
    // Each round asks for l, lo, lov, love, then lov, lo, l and nothing. That is 8 keystrokes a
    // round and 24 in all.
    for (int round = 0; round < 3; ++round) {
        QString typed;
        for (const QChar c : word) {
            typed += c;
            // Qt's letter keys are consecutive like ASCII: 'l' - 'a' is 11, and Key_A + 11 is
            // Key_L. This holds only for lowercase a to z, so the searched word must stay within
            // them.
            keystrokes.push_back(untilPainted(watch, [&] { type(view->searchField(), Qt::Key_A + (c.toLatin1() - 'a'), QString(c)); }));
            naive.push_back(naivePass(typed));
        }
        for (int i = 0; i < int(word.size()); ++i) {
            typed.chop(1);
            keystrokes.push_back(
                untilPainted(watch, [&] { type(view->searchField(), Qt::Key_Backspace, QString()); }));
            // The last erasure leaves an empty query, for which there is nothing to scan, so the
            // plain side has 7 samples a round against 8 keystrokes.
            if (!typed.isEmpty())
                naive.push_back(naivePass(typed));
        }
    }
    const double searchMedian = bench::median(keystrokes);
    bench::report("playlist.search_50k.median_ms", searchMedian);
    bench::report("playlist.search_50k.max_ms", *std::max_element(keystrokes.begin(), keystrokes.end()));
    // The lower bound keeps the division defined should the plain pass measure as zero.
    bench::report("playlist.search_50k.ratio", searchMedian / std::max(1e-6, bench::median(naive)));
    // The view has no parent and refers to the library and the store, so it goes before those
    // locals are destroyed.
    delete view;
    return 0;
}
