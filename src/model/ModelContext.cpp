#include "model/ModelContext.h"

#include "model/DiskFull.h"
#include "model/Playlist.h"
#include "model/StoreSchema.h"
#include "model/StoredTextInterner.h"
#include "model/Track.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <deque>

namespace corvanel {
namespace {

QString selectSql(const EntityDescription& entity, const FetchRequest& request) {
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(entity.selectColumns, quoteIdentifier(entity.name));
    if (!request.predicate.isEmpty())
        sql += QStringLiteral(" WHERE ") + request.predicate;
    if (!request.sortBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + request.sortBy;
    if (request.limit >= 0)
        sql += QStringLiteral(" LIMIT %1").arg(request.limit);
    return sql;
}

void bindArguments(Statement& s, const QVariantList& arguments) {
    int index = 1;
    for (const QVariant& v : arguments) {
        switch (v.typeId()) {
        case QMetaType::Bool:
            s.bind(index, v.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
            s.bind(index, std::int64_t(v.toLongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            s.bind(index, v.toDouble());
            break;
        case QMetaType::QByteArray:
            s.bind(index, v.toByteArray());
            break;
        case QMetaType::QUuid:
            SqlTraits<QUuid>::bind(s, index, v.toUuid());
            break;
        case QMetaType::QDateTime:
            SqlTraits<std::optional<QDateTime>>::bind(s, index, v.toDateTime());
            break;
        default:
            if (v.isNull())
                s.bindNull(index);
            else
                s.bind(index, v.toString());
        }
        ++index;
    }
}

// The statements one save writes with, found in the connection's cache once
// per save rather than once per object (each look-up converts and hashes the
// whole statement text).
class SaveStatements {
public:
    explicit SaveStatements(Database& db) : db_(db) {}

    Statement& insert(const EntityDescription& e) {
        return use(of(e).insert, [&] { return e.insertSql; });
    }
    Statement& update(const EntityDescription& e) {
        return use(of(e).update, [&] { return e.updateSql; });
    }
    Statement& remove(const EntityDescription& e) {
        return use(of(e).remove, [&] {
            return QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?1").arg(quoteIdentifier(e.name));
        });
    }
    // The side table's write: (id, value), or (id, hash) for pictures.
    Statement& side(const EntityDescription& e, const AttributeDescription& a) {
        Entity& entity = of(e);
        if (entity.sides.size() < e.attributes.size())
            entity.sides.resize(e.attributes.size());
        return use(entity.sides[size_t(&a - e.attributes.data())], [&] {
            if (a.inRow)
                return QStringLiteral("UPDATE %1 SET %2 = ?2 WHERE \"id\" = ?1")
                    .arg(quoteIdentifier(e.name), quoteIdentifier(a.name));
            const QString table = quoteIdentifier(a.sideTable(e.name));
            return isStoredByContent(a) ? QStringLiteral("INSERT INTO %1 (id, hash) VALUES (?1, ?2) ON CONFLICT(id) "
                                                         "DO UPDATE SET hash = excluded.hash")
                                              .arg(table)
                                        : QStringLiteral("INSERT OR REPLACE INTO %1 (id, value) VALUES (?1, ?2)").arg(table);
        });
    }
    Statement& hashing() {
        return use(hashing_, [] { return QStringLiteral("SELECT content_hash(?1)"); });
    }
    Statement& putPicture() {
        return use(putPicture_, [] {
            return QStringLiteral("INSERT INTO %1 (hash, data) VALUES (?1, ?2) ON CONFLICT(hash) DO NOTHING")
                .arg(quoteIdentifier(kArtworkTable));
        });
    }
    Statement& clearMembership() {
        return use(clearMembership_, [] { return QStringLiteral("DELETE FROM PlaylistTrack WHERE playlistID = ?1"); });
    }
    Statement& addMembership() {
        return use(addMembership_, [] {
            // A list read before a track was deleted elsewhere still names
            // it: the deleted track is left out rather than linked again.
            return QStringLiteral("INSERT INTO PlaylistTrack (playlistID, trackID, position) SELECT ?1, ?2, ?3 "
                                  "WHERE EXISTS (SELECT 1 FROM Track WHERE \"id\" = ?2)");
        });
    }

private:
    struct Entity {
        const EntityDescription* description = nullptr;
        std::optional<Statement> insert, update, remove;
        std::vector<std::optional<Statement>> sides;
    };
    Entity& of(const EntityDescription& e) {
        for (Entity& entity : entities_) {
            if (entity.description == &e)
                return entity;
        }
        entities_.emplace_back().description = &e;
        return entities_.back();
    }
    // Ready for new bindings: prepared (or found cached) on first use, reset
    // on every later one.
    template <class Sql>
    Statement& use(std::optional<Statement>& slot, Sql&& sql) {
        if (slot)
            slot->reset();
        else
            slot.emplace(db_.cached(sql()));
        return *slot;
    }

    Database& db_;
    std::deque<Entity> entities_;
    std::optional<Statement> hashing_, putPicture_, clearMembership_, addMembership_;
};

// A large value goes to its side table (or its column, for one kept in the
// row); a picture already stored (another track of the album) is only
// referenced.
void writeDeferredValue(SaveStatements& statements, const ManagedObject& object, const QString& id,
                        const AttributeDescription& attribute) {
    const EntityDescription& entity = object.entity();
    if (attribute.inRow || !isStoredByContent(attribute)) {
        Statement& s = statements.side(entity, attribute);
        s.bind(1, id);
        attribute.bind(object, s, 2);
        s.run();
        return;
    }
    Statement& hashing = statements.hashing();
    attribute.bind(object, hashing, 1);
    const QString hash = hashing.step() ? hashing.textAt(0) : QString();
    hashing.reset();
    if (!hash.isNull()) {
        Statement& put = statements.putPicture();
        put.bind(1, hash);
        attribute.bind(object, put, 2);
        put.run();
    }
    // An upsert, not a replace: the old picture's release trigger must fire.
    Statement& link = statements.side(entity, attribute);
    link.bind(1, id);
    link.bind(2, hash);
    link.run();
}

ModelError storeUnavailable() {
    return ModelError{QStringLiteral("CorvanelModel"), 1,
                      QStringLiteral("The library store is not available")};
}

}  // namespace

ModelContext::ModelContext(std::shared_ptr<Database> db, QObject* parent) : QObject(parent), db_(std::move(db)) {
    qRegisterMetaType<corvanel::ChangeSet>();
}

ModelContext::~ModelContext() {
    // Objects may outlive the context; they become detached, with every value
    // of their row (those kept for their first use are read now).
    for (auto& perEntity : registry_) {
        for (auto& weak : perEntity) {
            auto o = weak.lock();
            if (!o)
                continue;
            const EntityDescription& entity = o->entity();
            for (int i = 0; entity.inRowDeferred && i < int(entity.attributes.size()); ++i) {
                if (((entity.inRowDeferred >> i) & 1U) && !o->isDeferredLoaded(i) && !o->inserted_) {
                    o->markDeferredLoaded(i);
                    loadDeferred(*o, i);
                }
            }
            o->context_ = nullptr;
        }
    }
}

std::shared_ptr<ManagedObject> ModelContext::registered(const QString& entity, const QUuid& id) const {
    const auto perEntity = registry_.constFind(entity);
    if (perEntity == registry_.constEnd())
        return nullptr;
    const auto it = perEntity->constFind(id);
    return it == perEntity->constEnd() ? nullptr : it->lock();
}

void ModelContext::registerObject(const std::shared_ptr<ManagedObject>& object) {
    object->context_ = this;
    registry_[object->entity().name].insert(object->id(), object);
}

void ModelContext::unregister(ManagedObject& object) {
    auto perEntity = registry_.find(object.entity().name);
    if (perEntity != registry_.end())
        perEntity->remove(object.id());
    object.context_ = nullptr;
}

void ModelContext::insert(const std::shared_ptr<ManagedObject>& object) {
    if (!object || object->context_ == this)
        return;
    if (object->id().isNull())
        object->m_id = QUuid::createUuid();
    object->inserted_ = true;
    object->deferredLoaded_ = ~std::uint64_t(0);  // the caller's values are the values
    object->deleted_ = false;
    object->changed_ = false;
    registerObject(object);
    insertedObjects_.push_back(object);
}

void ModelContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    if (!object)
        return;
    if (object->context_ != this) {
        // A copy held elsewhere (another context's, or one detached by an
        // earlier save or merge) still names a row: this context's object
        // for that row is the one to delete, or the deletion would be
        // reported and never written.
        if (auto own = objectWithID(object->entity(), object->id()); own && own != object)
            deleteObject(own);
        return;
    }
    if (object->deleted_)
        return;
    if (object->inserted_) {
        // Never written: simply forget it.
        std::erase(insertedObjects_, object);
        object->inserted_ = false;
        unregister(*object);
    } else {
        object->deleted_ = true;
        std::erase(changedObjects_, object);
        object->changed_ = false;
        deletedObjects_.push_back(object);
    }
    forgetTrackInLists(*object);
}

void ModelContext::forgetTrackInLists(const ManagedObject& object) {
    // A deleted track leaves every list held here, so a later save of those
    // lists cannot bring it back.
    if (object.entity().name != Track::entityDescription().name)
        return;
    for (auto& weak : registry_.value(Playlist::entityDescription().name)) {
        if (auto p = std::static_pointer_cast<Playlist>(weak.lock())) {
            if (p->trackIDsLoaded_)
                std::erase(p->trackIDs_, object.id());
            if (p->m_coverTrackID == object.id())
                p->m_coverTrackID = QUuid();
        }
    }
}

void ModelContext::noteChanged(const std::shared_ptr<ManagedObject>& object) {
    if (object->context_ == this)
        changedObjects_.push_back(object);
}

bool ModelContext::hasChanges() const {
    return !insertedObjects_.empty() || !changedObjects_.empty() || !deletedObjects_.empty();
}

void ModelContext::readRow(ManagedObject& object, const EntityDescription& entity, const Statement& row) {
    int column = 0;
    for (int index : entity.immediateAttributes)
        entity.attributes[size_t(index)].read(object, row, column++);
    // Values kept in the row are read again on their next use, as the row now is.
    object.deferredLoaded_ &= ~entity.inRowDeferred;
}

bool ModelContext::hasPendingChangesOf(const QStringList& entityNames) const {
    // Pending lists hold thousands of objects of a few entities: each entity
    // is judged once, later objects of it by its address.
    const EntityDescription* other = nullptr;
    for (const auto* list : {&insertedObjects_, &changedObjects_, &deletedObjects_}) {
        for (const auto& object : *list) {
            const EntityDescription* entity = &object->entity();
            if (entity == other)
                continue;
            if (entityNames.contains(entity->name))
                return true;
            other = entity;
        }
    }
    return false;
}

template <class Fn>
auto ModelContext::withPendingVisible(const QStringList& entityNames, Fn&& fn) -> decltype(fn()) {
    // Reads see this context's pending changes to the entities they read, as
    // the store would after a save: write them inside a savepoint, read, and
    // undo the writes. Changes to other entities cannot change the result.
    if (!hasPendingChangesOf(entityNames))
        return fn();
    db_->exec(QStringLiteral("SAVEPOINT pending_view"));
    bool written = true;
    try {
        writePending(nullptr);
    } catch (const StoreException&) {
        written = false;
    }
    if (!written) {
        db_->exec(QStringLiteral("ROLLBACK TO pending_view"));
        db_->exec(QStringLiteral("RELEASE pending_view"));
        return fn();
    }
    try {
        auto result = fn();
        db_->exec(QStringLiteral("ROLLBACK TO pending_view"));
        db_->exec(QStringLiteral("RELEASE pending_view"));
        return result;
    } catch (...) {
        db_->exec(QStringLiteral("ROLLBACK TO pending_view"));
        db_->exec(QStringLiteral("RELEASE pending_view"));
        throw;
    }
}

std::vector<std::shared_ptr<ManagedObject>> ModelContext::fetchObjects(const EntityDescription& entity,
                                                                       const FetchRequest& request, QString* error) {
    return fetchRows(entity, request, error, true);
}

std::vector<std::shared_ptr<ManagedObject>> ModelContext::fetchRows(const EntityDescription& entity,
                                                                    const FetchRequest& request, QString* error,
                                                                    bool includePending) {
    std::vector<std::shared_ptr<ManagedObject>> result;
    if (!db_) {
        if (error)
            *error = storeUnavailable().description();
        return result;
    }
    try {
        const QStringList pendingOf = includePending ? QStringList{entity.name} : QStringList{};
        withPendingVisible(pendingOf, [&] {
            // Kept prepared: a track's rows are fetched again and again.
            Statement s = db_->cached(selectSql(entity, request));
            bindArguments(s, request.arguments);
            auto& perEntity = registry_[entity.name];
            QPointer<ModelContext> self(this);  // set once, copied per object
            StoredTextInterner texts;
            // Objects made here join the registry after the last row, in one
            // go: a track's 50,000 words would otherwise grow it step by step.
            std::vector<std::size_t> made;
            while (s.step()) {
                const QUuid id = SqlTraits<QUuid>::read(s, 0);
                if (id.isNull())
                    continue;
                const auto held = perEntity.constFind(id);
                std::shared_ptr<ManagedObject> object = held != perEntity.constEnd() ? held->lock() : nullptr;
                if (object) {
                    // Fetching refreshes what is in memory, except pending edits.
                    if (!object->hasChanges())
                        readRow(*object, entity, s);
                } else {
                    object = entity.make();
                    readRow(*object, entity, s);
                    object->context_ = self;
                    made.push_back(result.size());
                }
                result.push_back(std::move(object));
            }
            perEntity.reserve(perEntity.size() + qsizetype(made.size()));
            for (const std::size_t i : made) {
                std::weak_ptr<ManagedObject>& slot = perEntity[result[i]->id()];
                // A row that came twice is one object.
                if (std::shared_ptr<ManagedObject> first = slot.lock())
                    result[i] = std::move(first);
                else
                    slot = result[i];
            }
            return result.size();
        });
    } catch (const StoreException& e) {
        result.clear();
        if (error)
            *error = e.error().description();
    }
    // Objects deleted here but not yet saved are not results (only those
    // carry the flag: a fetch of 50,000 rows need not look at each again).
    if (!deletedObjects_.empty())
        std::erase_if(result, [](const std::shared_ptr<ManagedObject>& o) { return o->deleted_; });
    return result;
}

int ModelContext::countObjects(const EntityDescription& entity, const FetchRequest& request, QString* error) {
    if (!db_) {
        if (error)
            *error = storeUnavailable().description();
        return 0;
    }
    try {
        return withPendingVisible({entity.name}, [&] {
            QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(entity.name));
            if (!request.predicate.isEmpty())
                sql += QStringLiteral(" WHERE ") + request.predicate;
            Statement s = db_->prepare(sql);
            bindArguments(s, request.arguments);
            return s.step() ? int(s.int64At(0)) : 0;
        });
    } catch (const StoreException& e) {
        if (error)
            *error = e.error().description();
        return 0;
    }
}

std::shared_ptr<ManagedObject> ModelContext::objectWithID(const EntityDescription& entity, const QUuid& id) {
    if (id.isNull())
        return nullptr;
    if (auto object = registered(entity.name, id))
        return object->deleted_ ? nullptr : object;
    // Not held here, so not pending here either: the stored row is the answer.
    auto found = fetchRows(entity, FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(id)}, {}, 1}, nullptr, false);
    return found.empty() ? nullptr : found.front();
}

std::vector<QUuid> ModelContext::loadPlaylistTrackIDs(const QUuid& playlistID) {
    std::vector<QUuid> ids;
    if (!db_)
        return ids;
    try {
        Statement s = db_->cached(
            QStringLiteral("SELECT trackID FROM PlaylistTrack WHERE playlistID = ?1 ORDER BY position"));
        s.bind(1, uuidText(playlistID));
        while (s.step())
            ids.push_back(SqlTraits<QUuid>::read(s, 0));
    } catch (const StoreException&) {
        ids.clear();
    }
    return ids;
}

std::vector<std::shared_ptr<Track>> ModelContext::tracks(const Playlist& playlist) {
    std::vector<std::shared_ptr<Track>> result;
    const std::vector<QUuid>& ids = playlist.trackIDs();
    // The tracks not held here are read in one query, as their stored rows
    // (what object() reads for each), rather than one query per track.
    const EntityDescription& entity = Track::entityDescription();
    std::vector<std::shared_ptr<ManagedObject>> rows;  // held while the list is built
    QJsonArray missing;
    for (const QUuid& id : ids) {
        if (!id.isNull() && !registered(entity.name, id))
            missing.append(uuidText(id));
    }
    bool read = true;
    if (missing.size() > 1) {
        QString error;
        const QString list = QString::fromUtf8(QJsonDocument(missing).toJson(QJsonDocument::Compact));
        rows = fetchRows(entity,
                         FetchRequest{QStringLiteral("\"id\" IN (SELECT value FROM json_each(?1))"), {list}, {}, -1},
                         &error, false);
        read = error.isEmpty();
    }
    const bool batched = read && missing.size() > 1;
    for (const QUuid& id : ids) {
        // Rows read above are held now; an id still not held has no row.
        std::shared_ptr<Track> track;
        if (!batched || id.isNull() || registered(entity.name, id))
            track = object<Track>(id);
        if (track)
            result.push_back(std::move(track));
    }
    return result;
}

std::vector<QUuid> ModelContext::playlistIDsContaining(const QUuid& trackID) {
    std::vector<QUuid> ids;
    if (!db_)
        return ids;
    try {
        ids = withPendingVisible({Playlist::entityDescription().name, Track::entityDescription().name}, [&] {
            std::vector<QUuid> found;
            Statement s = db_->prepare(QStringLiteral("SELECT playlistID FROM PlaylistTrack WHERE trackID = ?1"));
            s.bind(1, uuidText(trackID));
            while (s.step())
                found.push_back(SqlTraits<QUuid>::read(s, 0));
            return found;
        });
    } catch (const StoreException&) {
        ids.clear();
    }
    // Lists changed here but not saved count as they are in memory.
    for (auto& weak : registry_.value(Playlist::entityDescription().name)) {
        auto p = std::static_pointer_cast<Playlist>(weak.lock());
        if (!p || !p->trackIDsLoaded_)
            continue;
        const bool inMemory = p->containsTrack(trackID) && !p->deleted_;
        const bool listed = std::find(ids.begin(), ids.end(), p->id()) != ids.end();
        if (inMemory && !listed)
            ids.push_back(p->id());
        else if (!inMemory && listed)
            std::erase(ids, p->id());
    }
    return ids;
}

std::vector<std::shared_ptr<Playlist>> ModelContext::playlists(const Track& track) {
    std::vector<std::shared_ptr<Playlist>> result;
    for (const QUuid& id : playlistIDsContaining(track.id())) {
        if (auto p = object<Playlist>(id))
            result.push_back(std::move(p));
    }
    return result;
}

void ModelContext::loadDeferred(ManagedObject& object, int attributeIndex) {
    const EntityDescription& entity = object.entity();
    if (!db_ || attributeIndex < 0 || attributeIndex >= int(entity.attributes.size()))
        return;
    const AttributeDescription& attribute = entity.attributes[size_t(attributeIndex)];
    try {
        // Always one row: NULL when the value was never stored.
        const QString side = quoteIdentifier(attribute.sideTable(entity.name));
        Statement s = db_->cached(
            attribute.inRow
                ? QStringLiteral("SELECT (SELECT %1 FROM %2 WHERE \"id\" = ?1)")
                      .arg(quoteIdentifier(attribute.name), quoteIdentifier(entity.name))
            : isStoredByContent(attribute)
                ? QStringLiteral("SELECT (SELECT a.data FROM %1 s JOIN %2 a ON a.hash = s.hash WHERE s.id = ?1)")
                      .arg(side, quoteIdentifier(kArtworkTable))
                : QStringLiteral("SELECT (SELECT value FROM %1 WHERE id = ?1)").arg(side));
        s.bind(1, uuidText(object.id()));
        if (s.step())
            attribute.read(object, s, 0);
    } catch (const StoreException&) {
        // Left empty: a read failure must not take the object down.
    }
}

void ModelContext::writeDeferred(const ManagedObject& object, const AttributeDescription& attribute) {
    SaveStatements statements(*db_);
    writeDeferredValue(statements, object, uuidText(object.id()), attribute);
}

void ModelContext::writePending(ChangeSet* changes, std::vector<std::shared_ptr<ManagedObject>>* gone) {
    SaveStatements statements(*db_);
    QSet<const ManagedObject*> vanished;
    for (const auto& object : insertedObjects_) {
        const EntityDescription& entity = object->entity();
        Statement& s = statements.insert(entity);
        int index = 1;
        for (int i : entity.insertedAttributes)
            entity.attributes[size_t(i)].bind(*object, s, index++);
        s.run();
        QString id;
        for (int i = 0; i < int(entity.attributes.size()); ++i) {
            if (!entity.attributes[size_t(i)].deferred || entity.attributes[size_t(i)].inRow)
                continue;
            if (id.isNull())
                id = uuidText(object->id());
            writeDeferredValue(statements, *object, id, entity.attributes[size_t(i)]);
        }
        if (changes)
            changes->inserted[entity.name].insert(object->id());
    }
    for (const auto& object : changedObjects_) {
        const EntityDescription& entity = object->entity();
        const QString id = uuidText(object->id());
        Statement& s = statements.update(entity);
        s.bind(1, id);
        int index = 2;
        for (int i : entity.immediateAttributes) {
            if (i != 0)
                entity.attributes[size_t(i)].bind(*object, s, index++);
        }
        s.run();
        if (db_->changes() == 0) {
            // Its row was deleted by another save: nothing of it is written
            // back (its large values or its list would make rows of their own).
            vanished.insert(object.get());
            if (gone)
                gone->push_back(object);
            continue;
        }
        // Large values are written only when they were read or set here.
        for (size_t i = 0; i < entity.attributes.size(); ++i) {
            if (entity.attributes[i].deferred && object->isDeferredLoaded(int(i)))
                writeDeferredValue(statements, *object, id, entity.attributes[i]);
        }
        if (changes)
            changes->updated[entity.name].insert(object->id());
    }
    for (const auto& object : deletedObjects_) {
        const EntityDescription& entity = object->entity();
        Statement& s = statements.remove(entity);
        SqlTraits<QUuid>::bind(s, 1, object->id());
        s.run();
        if (changes)
            changes->deleted[entity.name].insert(object->id());
    }
    // Playlist order last: its rows refer to tracks inserted above.
    auto writeMembership = [&](const std::shared_ptr<ManagedObject>& object) {
        if (object->entity().name != Playlist::entityDescription().name || object->deleted_ ||
            vanished.contains(object.get()))
            return;
        auto* playlist = static_cast<Playlist*>(object.get());
        if (!playlist->membershipChanged_)
            return;
        const QString playlistID = uuidText(playlist->id());
        Statement& clear = statements.clearMembership();
        clear.bind(1, playlistID);
        clear.run();
        int position = 0;
        for (const QUuid& trackID : playlist->trackIDs_) {
            Statement& add = statements.addMembership();
            add.bind(1, playlistID).bind(2, uuidText(trackID)).bind(3, position++);
            add.run();
        }
        if (changes)
            changes->playlistMembershipChanged.insert(playlist->id());
    };
    for (const auto& object : insertedObjects_)
        writeMembership(object);
    for (const auto& object : changedObjects_)
        writeMembership(object);
}

SaveResult ModelContext::save() {
    if (!hasChanges())
        return {};
    if (!db_) {
        discardPending();
        return {storeUnavailable()};
    }
    for (const auto& object : insertedObjects_) {
        if (auto error = object->validateForInsert()) {
            discardPending();
            return {error};
        }
    }
    for (const auto& object : changedObjects_) {
        if (auto error = object->validateForUpdate()) {
            discardPending();
            return {error};
        }
    }
    ChangeSet changes;
    std::vector<std::shared_ptr<ManagedObject>> gone;
    try {
        Transaction tx(*db_);
        writePending(&changes, &gone);
        tx.commit();
    } catch (const StoreException& e) {
        discardPending();
        // A full disk says so plainly: it is nothing the user's data did.
        ModelError error{QStringLiteral("SQLite"), e.error().code, e.error().message};
        if (isDiskFull(error))
            error.message = QString::fromLatin1(kDiskFullMessage);
        return {error};
    }
    for (const auto& object : insertedObjects_)
        object->inserted_ = false;
    for (const auto& object : changedObjects_)
        object->changed_ = false;
    for (const auto& object : deletedObjects_)
        unregister(*object);
    // Objects whose rows another save deleted leave as deleted ones do.
    for (const auto& object : gone) {
        object->deleted_ = true;
        forgetTrackInLists(*object);
        unregister(*object);
    }
    // Only lists hold an order: the registry's other entities are not walked.
    if (const auto lists = registry_.constFind(Playlist::entityDescription().name); lists != registry_.constEnd()) {
        for (const auto& weak : *lists) {
            if (auto o = weak.lock())
                static_cast<Playlist*>(o.get())->membershipChanged_ = false;
        }
    }
    insertedObjects_.clear();
    changedObjects_.clear();
    deletedObjects_.clear();
    Q_EMIT didSave(changes);
    return {};
}

bool ModelContext::reload(ManagedObject& object) {
    const EntityDescription& entity = object.entity();
    if (!db_)
        return false;
    try {
        Statement s = db_->cached(QStringLiteral("SELECT %1 FROM %2 WHERE \"id\" = ?1")
                                      .arg(entity.selectColumns, quoteIdentifier(entity.name)));
        s.bind(1, uuidText(object.id()));
        if (!s.step())
            return false;
        readRow(object, entity, s);
        object.deferredLoaded_ = 0;
        if (entity.name == Playlist::entityDescription().name) {
            auto& p = static_cast<Playlist&>(object);
            p.trackIDsLoaded_ = false;
            p.trackIDs_.clear();
            p.membershipChanged_ = false;
        }
        return true;
    } catch (const StoreException&) {
        return false;
    }
}

void ModelContext::discardPending() {
    for (const auto& object : insertedObjects_) {
        object->inserted_ = false;
        unregister(*object);
    }
    for (const auto& object : deletedObjects_)
        object->deleted_ = false;
    for (const auto& object : changedObjects_) {
        object->changed_ = false;
        reload(*object);
    }
    // Lists that dropped a deleted track in memory read their order again.
    for (auto& weak : registry_.value(Playlist::entityDescription().name)) {
        if (auto p = std::static_pointer_cast<Playlist>(weak.lock()); p && !deletedObjects_.empty()) {
            p->trackIDsLoaded_ = false;
            p->trackIDs_.clear();
            reload(*p);
        }
    }
    insertedObjects_.clear();
    changedObjects_.clear();
    deletedObjects_.clear();
}

void ModelContext::rollback() { discardPending(); }

void ModelContext::refresh(const std::shared_ptr<ManagedObject>& object) {
    if (object && object->context_ == this && !object->hasChanges())
        reload(*object);
}

void ModelContext::mergeChanges(const ChangeSet& changes) {
    for (auto it = changes.deleted.constBegin(); it != changes.deleted.constEnd(); ++it) {
        for (const QUuid& id : it.value()) {
            auto object = registered(it.key(), id);
            if (!object)
                continue;
            std::erase(insertedObjects_, object);
            std::erase(changedObjects_, object);
            std::erase(deletedObjects_, object);
            object->inserted_ = object->changed_ = false;
            object->deleted_ = true;
            unregister(*object);
            forgetTrackInLists(*object);
        }
    }
    for (auto it = changes.updated.constBegin(); it != changes.updated.constEnd(); ++it) {
        for (const QUuid& id : it.value()) {
            if (auto object = registered(it.key(), id); object && !object->hasChanges())
                reload(*object);
        }
    }
    for (const QUuid& id : changes.playlistMembershipChanged) {
        auto object = registered(Playlist::entityDescription().name, id);
        if (!object)
            continue;
        auto* p = static_cast<Playlist*>(object.get());
        // An unsaved edit of another field (a last-played mark) must not
        // hide tracks that a background save added; only the list's own
        // unsaved order wins.
        if (p->membershipChanged_)
            continue;
        p->trackIDsLoaded_ = false;
        p->trackIDs_.clear();
    }
    if (!changes.isEmpty())
        Q_EMIT didMergeChanges(changes);
}

}  // namespace corvanel
