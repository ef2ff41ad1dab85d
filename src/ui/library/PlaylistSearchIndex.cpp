#include "ui/library/PlaylistSearchIndex.h"

#include "library/LibraryManager.h"
#include "model/Track.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanel {
namespace {

// Copies of the fields on the main thread: the worker never reads a track.
// Tracks are told apart by address: the library keeps them alive until its
// tracks change, and then the fold is dropped.
std::vector<PlaylistSearchFold::Fields> searchFieldsOf(const PlaylistSearchIndex::Tracks& tracks) {
    std::vector<PlaylistSearchFold::Fields> fields;
    fields.reserve(tracks.size());
    for (const auto& t : tracks)
        fields.push_back({t.get(), t->title(), t->artist(), t->album()});
    return fields;
}

}  // namespace

PlaylistSearchIndex::PlaylistSearchIndex(LibraryManager& library, QObject* parent)
    : QObject(parent), library_(library) {
    refoldTimer_ = new QTimer(this);
    refoldTimer_->setSingleShot(true);
    refoldTimer_->setInterval(250);
    connect(refoldTimer_, &QTimer::timeout, this, [this] { startFold(); });
}

PlaylistSearchIndex::~PlaylistSearchIndex() = default;

void PlaylistSearchIndex::libraryTracksChanged() {
    fold_.reset();
    extraFolds_.clear();
    extraFoldTracks_.clear();
    ++fieldsGeneration_;
    if (keepReady_)
        refoldTimer_->start();
}

void PlaylistSearchIndex::sortedTracksChanged() {
    sortedFieldsValid_ = false;
    matchedRowsValid_ = false;
}

void PlaylistSearchIndex::prepare() {
    keepReady_ = true;
    startFold();
}

int PlaylistSearchIndex::preparedFieldCount() const {
    int count = fold_ ? fold_->size() : 0;
    for (const auto& extra : extraFolds_)
        count += extra->size();
    return count;
}

void PlaylistSearchIndex::startFold() {
    refoldTimer_->stop();
    // A stale fold still running starts the next one when it ends.
    if (foldRunning_ || fold_)
        return;
    std::vector<PlaylistSearchFold::Fields> fields = searchFieldsOf(library_.tracks());
    if (fields.empty())
        return;
    foldRunning_ = true;
    foldGeneration_ = fieldsGeneration_;
    const quint64 job = ++foldJobs_;
    using Fold = std::shared_ptr<const PlaylistSearchFold>;
    foldJob_ = QtConcurrent::run([fields = std::move(fields)] { return PlaylistSearchFold::build(fields); });
    auto* watcher = new QFutureWatcher<Fold>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, job] {
        watcher->deleteLater();
        // A keystroke may have taken this fold already, and another may run.
        if (job != foldJobs_ || !foldRunning_)
            return;
        takeFold();
        if (keepReady_ && !fold_)
            refoldTimer_->start(0);
    });
    watcher->setFuture(foldJob_);
}

void PlaylistSearchIndex::takeFold() {
    if (!foldRunning_)
        return;
    foldJob_.waitForFinished();
    foldRunning_ = false;
    std::shared_ptr<const PlaylistSearchFold> fold = foldJob_.result();
    foldJob_ = {};
    // A library change since the fold started made its texts stale.
    if (foldGeneration_ != fieldsGeneration_ || fold_)
        return;
    fold_ = std::move(fold);
}

void PlaylistSearchIndex::foldFields(const Tracks& tracks) {
    // The running fold of these tracks is waited for: it is mostly done by
    // the time a key is pressed, and folding again costs the whole pass.
    if (foldRunning_ && foldGeneration_ == fieldsGeneration_)
        takeFold();
    if (!fold_)
        fold_ = PlaylistSearchFold::build(searchFieldsOf(library_.tracks()));
    sortedFields_.clear();
    sortedFields_.reserve(tracks.size());
    std::vector<std::size_t> missing;
    for (std::size_t row = 0; row < tracks.size(); ++row) {
        const Track* key = tracks[row].get();
        const PlaylistSearchFold::Text* text = fold_->find(key);
        for (std::size_t e = 0; !text && e < extraFolds_.size(); ++e)
            text = extraFolds_[e]->find(key);
        if (!text)
            missing.push_back(row);
        sortedFields_.push_back(text ? *text : PlaylistSearchFold::Text{});
    }
    if (missing.empty())
        return;
    // Listed tracks the library does not hold: folded on their own and kept
    // (with the tracks, so their addresses stay theirs).
    Tracks others;
    others.reserve(missing.size());
    for (const std::size_t row : missing)
        others.push_back(tracks[row]);
    auto extra = PlaylistSearchFold::build(searchFieldsOf(others));
    for (const std::size_t row : missing)
        if (const PlaylistSearchFold::Text* text = extra->find(tracks[row].get()))
            sortedFields_[row] = *text;
    extraFolds_.push_back(std::move(extra));
    extraFoldTracks_.insert(extraFoldTracks_.end(), others.begin(), others.end());
}

const std::vector<int>& PlaylistSearchIndex::matchingRows(const Tracks& sorted, const QString& query) {
    if (!sortedFieldsValid_) {
        foldFields(sorted);
        sortedFieldsValid_ = true;
        matchedRowsValid_ = false;
    }
    const bool separated = query.contains(PlaylistSearchFold::kSeparator);
    auto matches = [&](int row) { return sortedFields_[std::size_t(row)].contains(query, separated); };
    std::vector<int> rows;
    // What contains the longer query contains the shorter one too.
    if (matchedRowsValid_ && query.contains(matchedQuery_)) {
        rows.reserve(matchedRows_.size());
        for (const int row : matchedRows_)
            if (matches(row))
                rows.push_back(row);
    } else {
        for (int row = 0; row < int(sorted.size()); ++row)
            if (matches(row))
                rows.push_back(row);
    }
    matchedRows_ = std::move(rows);
    matchedQuery_ = query;
    matchedRowsValid_ = true;
    return matchedRows_;
}

}  // namespace corvanel
