#include "library/LibraryTrackList.h"

#include "model/ModelContext.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/dispatch/AllocatorTuning.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace corvanel {
namespace {

const QString kListedTracks = QStringLiteral("\"isArchived\" = 0");
const QString kLibraryOrder = QStringLiteral("\"displayOrder\" ASC, \"id\" ASC");
constexpr int kReloadSliceRows = 2000;
constexpr std::size_t kLargeLibraryRows = 10000;

// Reading a large library leaves the allocator holding what the read used on
// the way (statements, row buffers, the lists it was gathered in): once the
// window has caught up, that goes back to the system rather than staying with
// the process for the session.
void releaseAfterLargeRead(QObject* context, std::size_t rows) {
    if (rows >= kLargeLibraryRows)
        QTimer::singleShot(2000, context, [] { releaseFreedMemory(); });
}

}  // namespace

LibraryTrackList::LibraryTrackList(StoreStack& storeStack, QObject* parent)
    : QObject(parent), storeStack_(storeStack) {}

ModelContext& LibraryTrackList::viewContext() const { return storeStack_.persistentContainer().viewContext(); }

void LibraryTrackList::setTracks(std::vector<std::shared_ptr<Track>> tracks) {
    tracks_ = std::move(tracks);
    Q_EMIT tracksChanged();
}

void LibraryTrackList::loadTracks() {
    QString error;
    auto loaded = viewContext().fetch<Track>(FetchRequest{kListedTracks, {}, kLibraryOrder}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to load tracks: ") + error);
        return;
    }
    ++reloadGeneration_;  // an older slice-by-slice reload must not overwrite this
    setTracks(std::move(loaded));
    releaseAfterLargeRead(this, tracks_.size());
}

QCoro::Task<> LibraryTrackList::reloadTracks() {
    const std::uint64_t generation = ++reloadGeneration_;
    slicedReloadGeneration_ = generation;
    QPointer<LibraryTrackList> self(this);
    std::vector<std::shared_ptr<Track>> loaded;
    std::optional<std::pair<qint32, QUuid>> after;
    for (;;) {
        FetchRequest request{kListedTracks, {}, kLibraryOrder, kReloadSliceRows};
        if (after) {
            request.predicate +=
                QStringLiteral(" AND (\"displayOrder\" > ?1 OR (\"displayOrder\" = ?1 AND \"id\" > ?2))");
            request.arguments = {after->first, uuidText(after->second)};
        }
        QString error;
        auto slice = viewContext().fetch<Track>(request, &error);
        if (!error.isEmpty()) {
            Console::print(QStringLiteral("❌ Failed to load tracks: ") + error);
            co_return;
        }
        const bool last = int(slice.size()) < kReloadSliceRows;
        if (!slice.empty())
            after = std::make_pair(slice.back()->displayOrder(), slice.back()->id());
        loaded.insert(loaded.end(), std::make_move_iterator(slice.begin()), std::make_move_iterator(slice.end()));
        if (last)
            break;
        // Let the window draw between slices.
        QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await turn;
        if (!self || generation != reloadGeneration_)
            co_return;
    }
    if (generation == reloadGeneration_) {
        slicedReloadGeneration_ = 0;
        setTracks(std::move(loaded));
        releaseAfterLargeRead(this, tracks_.size());
    }
}

QCoro::Task<> LibraryTrackList::updateTracks(QSet<QUuid> trackIDs) {
    if (trackIDs.isEmpty())
        co_return;
    // A reload under way may have read these rows already: a new one reads
    // them as they are now.
    if (trackIDs.size() > kReloadSliceRows ||
        (slicedReloadGeneration_ != 0 && slicedReloadGeneration_ == reloadGeneration_)) {
        QCoro::Task<> reload = reloadTracks();
        co_await reload;
        co_return;
    }
    // A listed track is the view context's own object: its saves and the
    // merges of other contexts' saves have brought it up to date, so only
    // tracks not in the list (or with edits of their own) are read.
    std::vector<std::shared_ptr<Track>> changed;
    QSet<QUuid> unread = trackIDs;
    for (const auto& track : tracks_) {
        if (!trackIDs.contains(track->id()) || track->hasChanges() ||
            (!track->isDeleted() && !track->managedObjectContext()))
            continue;
        unread.remove(track->id());
        if (!track->isDeleted() && !track->isArchived())
            changed.push_back(track);
    }
    if (!unread.isEmpty()) {
        QJsonArray ids;
        for (const QUuid& id : unread)
            ids.append(uuidText(id));
        QString error;
        auto fetched = viewContext().fetch<Track>(
            // By the id's index: "+" keeps the planner off the archive flag's
            // index, which would walk every listed track.
            FetchRequest{QStringLiteral("\"id\" IN (SELECT value FROM json_each(?1)) AND +\"isArchived\" = 0"),
                         {QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))},
                         {}},
            &error);
        if (!error.isEmpty()) {
            Console::print(QStringLiteral("❌ Failed to load tracks: ") + error);
            co_return;
        }
        changed.insert(changed.end(), std::make_move_iterator(fetched.begin()), std::make_move_iterator(fetched.end()));
    }
    // The list keeps the store's order: display order, then the id's text.
    const auto before = [](const Track& a, const Track& b) {
        if (a.displayOrder() != b.displayOrder())
            return a.displayOrder() < b.displayOrder();
        return uuidText(a.id()) < uuidText(b.id());
    };
    std::sort(changed.begin(), changed.end(), [&before](const auto& a, const auto& b) { return before(*a, *b); });
    std::vector<std::shared_ptr<Track>> merged;
    merged.reserve(tracks_.size() + changed.size());
    auto next = changed.begin();
    for (const auto& track : tracks_) {
        if (trackIDs.contains(track->id()))
            continue;
        while (next != changed.end() && before(**next, *track))
            merged.push_back(std::move(*next++));
        merged.push_back(track);
    }
    merged.insert(merged.end(), std::make_move_iterator(next), std::make_move_iterator(changed.end()));
    ++reloadGeneration_;  // an older slice-by-slice reload must not overwrite this
    setTracks(std::move(merged));
}

}  // namespace corvanel
