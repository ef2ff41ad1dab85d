/*
 * Holds one watch on the taste file at a time and repeats its change signal as fileDidChange.
 */
#include "dj/TasteStore.h"

#include "dj/DJNarrationEngine.h"
#include "dj/TasteFileWatch.h"

namespace corvanel {

TasteStore::TasteStore(QString filePath, QObject* parent) : QObject(parent), filePath_(std::move(filePath)) {}

TasteStore::~TasteStore() {
    if (watcherSource_)
        watcherSource_->cancel();
}

bool TasteStore::watchFile() {
    if (watcherSource_)
        watcherSource_->cancel();
    watcherSource_ = std::make_shared<TasteFileWatch>(filePath_);
    if (!watcherSource_->isActive()) {
        // A watch that could not start is dropped, so watcherSource() is null after a failure.
        watcherSource_.reset();
        return false;
    }
    connect(watcherSource_.get(), &TasteFileWatch::changed, this, &TasteStore::fileDidChange);
    return true;
}

}  // namespace corvanel
