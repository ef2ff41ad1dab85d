#pragma once

#include "model/ManagedObject.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class Database;
class Playlist;
class Track;

// What one save wrote, by entity name; sent to other contexts so they can
// refresh the objects they hold.
struct ChangeSet {
    QHash<QString, QSet<QUuid>> inserted;
    QHash<QString, QSet<QUuid>> updated;
    QHash<QString, QSet<QUuid>> deleted;
    QSet<QUuid> playlistMembershipChanged;
    bool isEmpty() const {
        return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty() && playlistMembershipChanged.isEmpty();
    }
};

struct SaveResult {
    std::optional<ModelError> error;
    bool ok() const { return !error.has_value(); }
    explicit operator bool() const { return ok(); }
};

// What to fetch. `predicate` and `sortBy` are SQL written by the code over
// the entity's attribute names; values always go in `arguments`.
struct FetchRequest {
    QString predicate;
    QVariantList arguments;
    QString sortBy;
    int limit = -1;
};

// A unit of work over the store: the objects it fetched or inserted and their
// pending changes. save() writes everything in one transaction; a failed save
// rolls the store back and discards the pending changes, so later saves work.
// A context is used on the thread that created it.
class ModelContext : public QObject {
    Q_OBJECT
public:
    // `db` may be null (no store loaded): fetches give nothing and saves fail.
    explicit ModelContext(std::shared_ptr<Database> db, QObject* parent = nullptr);
    ~ModelContext() override;

    Database* database() const { return db_.get(); }

    template <class E>
    std::shared_ptr<E> insertNew() {
        auto object = std::make_shared<E>();
        object->setId(QUuid::createUuid());
        insert(object);
        return object;
    }
    void insert(const std::shared_ptr<ManagedObject>& object);
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    template <class E>
    std::vector<std::shared_ptr<E>> fetch(const FetchRequest& request = {}, QString* error = nullptr) {
        std::vector<std::shared_ptr<ManagedObject>> objects = fetchObjects(E::entityDescription(), request, error);
        std::vector<std::shared_ptr<E>> result;
        result.reserve(objects.size());
        for (auto& o : objects)
            result.push_back(std::static_pointer_cast<E>(std::move(o)));
        return result;
    }
    template <class E>
    std::shared_ptr<E> object(const QUuid& id) {
        return std::static_pointer_cast<E>(objectWithID(E::entityDescription(), id));
    }
    template <class E>
    int count(const FetchRequest& request = {}, QString* error = nullptr) {
        return countObjects(E::entityDescription(), request, error);
    }

    std::vector<std::shared_ptr<ManagedObject>> fetchObjects(const EntityDescription& entity,
                                                             const FetchRequest& request, QString* error = nullptr);
    std::shared_ptr<ManagedObject> objectWithID(const EntityDescription& entity, const QUuid& id);
    int countObjects(const EntityDescription& entity, const FetchRequest& request, QString* error = nullptr);

    // The ordered tracks of a playlist, and the playlists holding a track.
    std::vector<std::shared_ptr<Track>> tracks(const Playlist& playlist);
    std::vector<std::shared_ptr<Playlist>> playlists(const Track& track);
    std::vector<QUuid> playlistIDsContaining(const QUuid& trackID);

    bool hasChanges() const;
    SaveResult save();
    // Discards every pending change.
    void rollback();
    // Re-reads an unchanged object from the store.
    void refresh(const std::shared_ptr<ManagedObject>& object);
    // Applies another context's save: unchanged objects are re-read, deleted
    // ones leave this context. Changes pending here win.
    void mergeChanges(const ChangeSet& changes);

    // Used by objects.
    void noteChanged(const std::shared_ptr<ManagedObject>& object);
    void loadDeferred(ManagedObject& object, int attributeIndex);
    std::vector<QUuid> loadPlaylistTrackIDs(const QUuid& playlistID);

Q_SIGNALS:
    void didSave(const corvanel::ChangeSet& changes);
    // Another context's save was applied here (mergeChanges).
    void didMergeChanges(const corvanel::ChangeSet& changes);

private:
    std::shared_ptr<ManagedObject> registered(const QString& entity, const QUuid& id) const;
    void registerObject(const std::shared_ptr<ManagedObject>& object);
    void unregister(ManagedObject& object);
    void readRow(ManagedObject& object, const EntityDescription& entity, const Statement& row);
    bool reload(ManagedObject& object);
    // `gone` receives the changed objects whose rows no longer exist.
    void writePending(ChangeSet* changes, std::vector<std::shared_ptr<ManagedObject>>* gone = nullptr);
    void forgetTrackInLists(const ManagedObject& object);
    void writeDeferred(const ManagedObject& object, const AttributeDescription& attribute);
    template <class Fn>
    auto withPendingVisible(const QStringList& entityNames, Fn&& fn) -> decltype(fn());
    bool hasPendingChangesOf(const QStringList& entityNames) const;
    std::vector<std::shared_ptr<ManagedObject>> fetchRows(const EntityDescription& entity, const FetchRequest& request,
                                                          QString* error, bool includePending);
    void discardPending();

    std::shared_ptr<Database> db_;
    QHash<QString, QHash<QUuid, std::weak_ptr<ManagedObject>>> registry_;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects_;
    std::vector<std::shared_ptr<ManagedObject>> changedObjects_;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects_;
};

}  // namespace corvanel

Q_DECLARE_METATYPE(corvanel::ChangeSet)
