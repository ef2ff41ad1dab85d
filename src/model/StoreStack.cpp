#include "model/StoreStack.h"

#include "model/ModelContext.h"
#include "model/StoreSchema.h"
#include "platform/store/BackgroundCheckpoint.h"
#include "platform/dispatch/Clock.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/Console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvanel {
namespace {

StoreStack*& installedStack() {
    static StoreStack* stack = nullptr;
    return stack;
}

std::shared_ptr<Database> openStore(const QString& path, StoreError* error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = StoreError{14 /* SQLITE_CANTOPEN */, QStringLiteral("Cannot create the folder %1").arg(folder)};
        return nullptr;
    }
    std::unique_ptr<Database> db = Database::open(path, error);
    if (!db)
        return nullptr;
    try {
        migrateToSchema(*db, storeSchema());
    } catch (const StoreException& e) {
        *error = e.error();
        return nullptr;
    }
    return std::shared_ptr<Database>(std::move(db));
}

QString userInfoText(const StoreError& error, const QString& path) {
    return QStringLiteral("{NSSQLiteErrorDomain = %1; NSFilePath = \"%2\"}").arg(error.code).arg(path);
}

}  // namespace

PersistentContainer::PersistentContainer(QString storePath, std::shared_ptr<Database> db)
    : storePath_(std::move(storePath)), db_(std::move(db)), viewContext_(std::make_unique<ModelContext>(db_)) {
    // The view context commits on the main thread: its log's checkpoints
    // (and their disk syncs) are made by a worker.
    if (db_) {
        checkpointInBackground(*db_);
        // The view context lives as long as the window and reads the whole
        // library once at launch: the large cache that bulk work on the other
        // connections uses would hold that many of its pages for the session.
        try {
            db_->exec(QStringLiteral("PRAGMA cache_size=-2048"));
        } catch (const StoreException&) {
            // The default cache stays: only memory is at stake.
        }
    }
}

PersistentContainer::~PersistentContainer() = default;

std::unique_ptr<ModelContext> PersistentContainer::newBackgroundContext() {
    std::shared_ptr<Database> connection;
    if (db_) {
        StoreError error;
        std::unique_ptr<Database> opened = Database::open(storePath_, &error, Database::OpenMode::ReadWrite);
        if (opened)
            connection = std::move(opened);
        else
            Console::print(QStringLiteral("❌ Failed to open a background context: ") + error.description());
    }
    auto context = std::make_unique<ModelContext>(connection);
    ModelContext* view = viewContext_.get();
    // What a background save wrote reaches the view context on its thread.
    QObject::connect(context.get(), &ModelContext::didSave, view,
                     [view](const ChangeSet& changes) { view->mergeChanges(changes); });
    return context;
}

StoreStack::StoreStack(std::optional<QString> url, QObject* parent) : QObject(parent), storeURL(std::move(url)) {}

StoreStack::~StoreStack() {
    if (installedStack() == this)
        installedStack() = nullptr;
}

StoreStack& StoreStack::shared() {
    if (!installedStack())
        installedStack() = new StoreStack();  // lives for the process
    return *installedStack();
}

void StoreStack::setShared(StoreStack* stack) { installedStack() = stack; }

QString StoreStack::defaultStorePath() {
    return AppPaths::dataDir() + QLatin1Char('/') + QLatin1String(PersistentContainer::kName) +
           QStringLiteral(".sqlite");
}

PersistentContainer& StoreStack::persistentContainer() {
    if (!container_)
        container_ = build();
    return *container_;
}

std::unique_ptr<PersistentContainer> StoreStack::build() {
    const QString path = storeURL.value_or(defaultStorePath());
    StoreError error;
    if (auto db = openStore(path, &error)) {
        Console::print(QStringLiteral("✅ SQLite store loaded: ") + QFileInfo(path).fileName());
        return std::make_unique<PersistentContainer>(path, std::move(db));
    }
    Console::print(QStringLiteral("❌ SQLite store failed to load: ") + error.description() + QStringLiteral(", ") +
                   userInfoText(error, path));
    // Only a damaged file is replaced. A locked file, a full disk, missing
    // rights or a newer schema leave the user's library as it is.
    if (!error.isCorruption()) {
        loadError_ = error;
        return std::make_unique<PersistentContainer>(path, nullptr);
    }
    const qint64 seconds = Clock::shared().now().toSecsSinceEpoch();
    QString moveError;
    if (!moveStoreAside(path, seconds, &moveError)) {
        Console::print(QStringLiteral("❌ Failed to move store aside: ") + moveError);
        loadError_ = error;
        return std::make_unique<PersistentContainer>(path, nullptr);
    }
    StoreError second;
    if (auto db = openStore(path, &second)) {
        Console::print(QStringLiteral("⚠️ SQLite store rebuilt after load failure; previous data kept as .backup"));
        return std::make_unique<PersistentContainer>(path, std::move(db));
    }
    loadError_ = second;
    Console::print(QStringLiteral("❌ SQLite store rebuild also failed: ") + second.description());
    return std::make_unique<PersistentContainer>(path, nullptr);
}

bool moveStoreAside(const QString& storePath, qint64 unixSeconds, QString* error) {
    const QString suffixTime = QStringLiteral(".backup-%1").arg(unixSeconds);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString source = storePath + QLatin1String(suffix);
        if (!QFileInfo::exists(source) && !QFileInfo(source).isSymLink())
            continue;
        const QString destination = source + suffixTime;
        // rename(2) rather than a copy: atomic, and it never overwrites by
        // surprise since the time value makes the name new.
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) != 0) {
            if (error)
                *error = QStringLiteral("%1 → %2: %3")
                             .arg(source, destination, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

}  // namespace corvanel
