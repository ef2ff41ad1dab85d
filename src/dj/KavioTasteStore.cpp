/*
 * Keeps at most one watch on the store's file and passes its change signal on as fileDidChange.
 */
#include "dj/KavioTasteStore.h"

#include "dj/DJNarrationEngine.h"
#include "dj/KavioTasteFileWatch.h"

namespace corvanel {

KavioTasteStore::KavioTasteStore(QString filePath, QObject* parent) : QObject(parent), filePath_(std::move(filePath)) {}

KavioTasteStore::~KavioTasteStore() {
    if (watcherSource_)
        watcherSource_->cancel();
}

bool KavioTasteStore::watchFile() {
    // Cancelled explicitly, because callers of watcherSource() may share the old watch and
    // replacing the pointer would not end it.
    if (watcherSource_)
        watcherSource_->cancel();
    watcherSource_ = std::make_shared<KavioTasteFileWatch>(filePath_);
    if (!watcherSource_->isActive()) {
        watcherSource_.reset();
        return false;
    }
    connect(watcherSource_.get(), &KavioTasteFileWatch::changed, this, &KavioTasteStore::fileDidChange);
    return true;
}

}  // namespace corvanel
