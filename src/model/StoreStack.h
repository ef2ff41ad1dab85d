#pragma once

#include "platform/store/Database.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace corvanel {

class ModelContext;

// The opened store: a view context for main-thread work, and fresh
// connections for background units of work.
class PersistentContainer {
public:
    PersistentContainer(QString storePath, std::shared_ptr<Database> db);
    ~PersistentContainer();

    static constexpr const char* kName = "CorvanelModel";
    const QString& storePath() const { return storePath_; }
    bool isLoaded() const { return db_ != nullptr; }

    // The context of all main-thread work. Saves of background contexts made
    // by this container are merged into it.
    ModelContext& viewContext() { return *viewContext_; }
    // A context with its own connection, for use on the calling thread (a
    // worker). It has no store when the container has none.
    std::unique_ptr<ModelContext> newBackgroundContext();

private:
    QString storePath_;
    std::shared_ptr<Database> db_;
    std::unique_ptr<ModelContext> viewContext_;
};

// Owns the one store of the process. The first use of persistentContainer()
// opens it; a store that SQLite reports as damaged is moved aside and a fresh
// one opened. Other failures leave the files untouched and set loadError.
class StoreStack : public QObject {
    Q_OBJECT
public:
    explicit StoreStack(std::optional<QString> storeURL = std::nullopt, QObject* parent = nullptr);
    ~StoreStack() override;

    static StoreStack& shared();
    // Installs the process-wide stack (tests); nullptr restores lazy creation.
    static void setShared(StoreStack* stack);

    // Explicit store file; when absent, <data folder>/CorvanelModel.sqlite.
    std::optional<QString> storeURL;
    const std::optional<StoreError>& loadError() const { return loadError_; }
    PersistentContainer& persistentContainer();

    static QString defaultStorePath();

private:
    std::unique_ptr<PersistentContainer> build();
    std::optional<StoreError> loadError_;
    std::unique_ptr<PersistentContainer> container_;
};

// Moves the store file and its "-wal" and "-shm" companions aside, each to
// its name + ".backup-" + the same whole seconds since 1970. Files that do not
// exist are skipped. Stops at the first failure; moved files stay moved.
bool moveStoreAside(const QString& storePath, qint64 unixSeconds, QString* error = nullptr);

}  // namespace corvanel
