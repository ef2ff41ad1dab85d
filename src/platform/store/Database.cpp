#include "platform/store/Database.h"

#include "platform/store/AllocatedShmVfs.h"
#include "platform/store/HeldDescriptors.h"

#include <QCryptographicHash>
#include <QFile>
#include <cmath>
#include <sqlite3.h>
#include <unistd.h>

namespace corvanel {

bool StoreError::isCorruption() const {
    return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB;
}

QString StoreError::description() const {
    return QStringLiteral("%1 (SQLite error %2)").arg(message).arg(code);
}

StoreException::StoreException(StoreError error)
    : std::runtime_error(error.description().toStdString()), error_(std::move(error)) {}

namespace {

// content_hash(x): the SHA-256 of a blob or text as lower-case hex, NULL for
// NULL. Pictures stored once are keyed by it.
void contentHash(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const void* data = sqlite3_value_blob(args[0]);
    const int size = sqlite3_value_bytes(args[0]);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(static_cast<const char*>(data), size), QCryptographicHash::Sha256)
            .toHex();
    sqlite3_result_text(context, digest.constData(), int(digest.size()), SQLITE_TRANSIENT);
}

}  // namespace

// ---- Statement ------------------------------------------------------------

Statement::Statement(Database* db, sqlite3_stmt* stmt, bool owned) : db_(db), stmt_(stmt), owned_(owned) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), owned_(other.owned_) {
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_ && owned_)
            sqlite3_finalize(stmt_);
        else if (stmt_)
            sqlite3_reset(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        owned_ = other.owned_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    if (!stmt_)
        return;
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bindNull(int index) {
    db_->check(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    db_->check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (!std::isfinite(value))
        return bindNull(index);
    db_->check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    if (value.isNull())
        return bindNull(index);
    const QByteArray utf8 = value.toUtf8();
    db_->check(sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindUtf8(int index, QByteArrayView utf8) {
    db_->check(sqlite3_bind_text64(stmt_, index, utf8.data() ? utf8.data() : "", sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& value) {
    if (value.isNull())
        return bindNull(index);
    db_->check(sqlite3_bind_blob64(stmt_, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_->throwLastError();
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::int64At(int column) const { return sqlite3_column_int64(stmt_, column); }

// A row of eight columns read with three sqlite3_column_* calls each costs a
// track's 50,000 words several milliseconds: the readers below ask for the
// type only when the value itself cannot tell NULL apart.

double Statement::doubleAt(int column) const {
    const double value = sqlite3_column_double(stmt_, column);
    if (value == 0.0 && isNull(column))
        return std::nan("");
    return value;
}

QString Statement::textAt(int column) const {
    // NULL only for a NULL value (an empty text is "").
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text)
        return QString();
    const int size = sqlite3_column_bytes(stmt_, column);
    if (size == 0)
        return QString(QLatin1String(""));  // empty, not absent
    return QString::fromUtf8(text, size);
}

QByteArray Statement::blobAt(int column) const {
    const QByteArrayView bytes = bytesAt(column);
    if (!bytes.data())
        return QByteArray();
    if (bytes.isEmpty())
        return QByteArray("");
    return bytes.toByteArray();
}

QByteArrayView Statement::bytesAt(int column) const {
    // NULL for a NULL value and for an empty one alike.
    const void* data = sqlite3_column_blob(stmt_, column);
    if (!data)
        return isNull(column) ? QByteArrayView() : QByteArrayView("", 0);
    return QByteArrayView(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, column));
}

// ---- Database -------------------------------------------------------------

Database::Database(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

Database::~Database() {
    for (auto& [sql, stmt] : cache_)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
    if (!heldPath_.isEmpty())
        releaseDescriptor(heldPath_);
}

std::unique_ptr<Database> Database::open(const QString& path, StoreError* error, OpenMode mode) {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    // A file that does not even carry the SQLite header is refused before
    // SQLite opens it, so that its "-wal" and "-shm" companions stay as they
    // are. Read through a descriptor that is never closed: closing one would
    // drop the locks the store's open connections hold (HeldDescriptors.h).
    const QByteArray native = QFile::encodeName(path);
    const int held = holdDescriptor(native);
    // Let go of only once SQLite has closed the file too (~Database).
    struct Hold {
        QByteArray path;
        bool holds;
        ~Hold() {
            if (holds)
                releaseDescriptor(path);
        }
    } hold{native, held >= 0};
    if (held >= 0) {
        static const QByteArray magic("SQLite format 3\0", 16);
        char head[16];
        const ssize_t read = ::pread(held, head, sizeof head, 0);
        if (read > 0 && QByteArray(head, int(read)) != magic) {
            if (error)
                *error = StoreError{SQLITE_NOTADB, QStringLiteral("file is not a database")};
            return nullptr;
        }
    }
    sqlite3* raw = nullptr;
    // The WAL index is allocated on disk before it is mapped (see
    // AllocatedShmVfs.h): a nearly full disk gives an error, not a crash.
    const int rc = sqlite3_open_v2(native.constData(), &raw, flags, allocatedShmVfsName());
    if (rc != SQLITE_OK) {
        if (error) {
            error->code = raw ? sqlite3_extended_errcode(raw) : rc;
            error->message = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
        }
        sqlite3_close_v2(raw);
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_create_function(raw, "content_hash", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            &contentHash, nullptr, nullptr);
    std::unique_ptr<Database> db(new Database(raw, path));
    // Held for the connection's life, also when SQLite made the file just now.
    if (hold.holds || holdDescriptor(native) >= 0)
        db->heldPath_ = native;
    hold.holds = false;
    try {
        // Reading the schema touches the first page: a file that is not a
        // database, or whose header is damaged, fails here.
        db->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (mode != OpenMode::ReadOnly)
            db->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        db->exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        db->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // Library scans of tens of thousands of rows: a larger page cache
        // instead of a read call for each page.
        db->exec(QStringLiteral("PRAGMA cache_size=-16384"));
        // Pages are read, not mapped (no mmap_size): a disk error or a file
        // cut short under a mapping would kill the process with SIGBUS,
        // where a read gives an error the store can report.
    } catch (const StoreException& e) {
        if (error)
            *error = e.error();
        return nullptr;
    }
    return db;
}

StoreError Database::lastError() const {
    return StoreError{sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_))};
}

void Database::throwLastError() const { throw StoreException(lastError()); }

void Database::check(int rc) const {
    if (rc != SQLITE_OK)
        throwLastError();
}

void Database::exec(const QString& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        StoreError error{sqlite3_extended_errcode(db_),
                         message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc))};
        sqlite3_free(message);
        throw StoreException(error);
    }
}

Statement Database::prepare(const QString& sql) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    check(sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt, nullptr));
    return Statement(this, stmt, true);
}

Statement Database::cached(const QString& sql) {
    const std::string key = sql.toStdString();
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v3(db_, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
        it = cache_.emplace(key, stmt).first;
    }
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return Statement(this, it->second, false);
}

std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

int Database::userVersion() {
    Statement s = prepare(QStringLiteral("PRAGMA user_version"));
    return s.step() ? int(s.int64At(0)) : 0;
}

void Database::setUserVersion(int version) { exec(QStringLiteral("PRAGMA user_version=%1").arg(version)); }

bool Database::tableExists(const QString& table) {
    Statement s = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1"));
    s.bind(1, table);
    return s.step();
}

QStringList Database::columnNames(const QString& table) {
    QStringList names;
    Statement s = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    while (s.step())
        names << s.textAt(1);
    return names;
}

// ---- Transaction ----------------------------------------------------------

Transaction::Transaction(Database& db) : db_(db) { db_.exec(QStringLiteral("BEGIN IMMEDIATE")); }

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (const StoreException&) {
            // SQLite already rolled back (for example after SQLITE_FULL).
        }
    }
}

void Transaction::commit() {
    db_.exec(QStringLiteral("COMMIT"));
    open_ = false;
}

void Transaction::rollback() {
    if (!open_)
        return;
    open_ = false;
    db_.exec(QStringLiteral("ROLLBACK"));
}

QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace corvanel
