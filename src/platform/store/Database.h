#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace corvanel {

// A failure reported by SQLite, with its extended result code.
struct StoreError {
    int code = 0;  // SQLite extended result code
    QString message;

    int primaryCode() const { return code & 0xff; }
    // The file is damaged or is not a database at all.
    bool isCorruption() const;
    QString description() const;
};

class StoreException : public std::runtime_error {
public:
    explicit StoreException(StoreError error);
    const StoreError& error() const { return error_; }

private:
    StoreError error_;
};

class Database;

// A prepared statement. Binding indexes start at 1, column indexes at 0.
// Errors throw StoreException.
class Statement {
public:
    Statement() = default;
    Statement(Database* db, sqlite3_stmt* stmt, bool owned);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    Statement& bindNull(int index);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement& bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
    Statement& bind(int index, double value);  // non-finite values are stored as NULL
    Statement& bind(int index, const QString& value);  // a null QString binds NULL
    Statement& bind(int index, const QByteArray& value);  // a null QByteArray binds NULL
    Statement& bind(int index, const char* utf8) { return bind(index, QString::fromUtf8(utf8)); }
    // Text given as UTF-8 bytes, copied by SQLite.
    Statement& bindUtf8(int index, QByteArrayView utf8);

    // Advances; true while a row is available.
    bool step();
    // Steps to the end, for statements that return no rows.
    void run();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t int64At(int column) const;
    double doubleAt(int column) const;  // NaN for NULL
    QString textAt(int column) const;   // null QString for NULL
    QByteArray blobAt(int column) const;  // null QByteArray for NULL
    // The column's bytes where SQLite holds them, valid until the next step,
    // reset or column read; a view without data for NULL.
    QByteArrayView bytesAt(int column) const;

private:
    Database* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = true;
};

// One SQLite connection. Not thread-safe: a connection belongs to the thread
// that uses it (the main thread's, or a background unit of work's own).
class Database {
public:
    enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

    // Opens (and creates) the file. WAL journal, foreign keys on, a busy
    // timeout so concurrent writers wait instead of failing. The first page
    // is read here, so a file that is not a database fails to open.
    static std::unique_ptr<Database> open(const QString& path, StoreError* error,
                                          OpenMode mode = OpenMode::ReadWriteCreate);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    void exec(const QString& sql);
    // A statement kept prepared for reuse; reset before it is returned.
    Statement cached(const QString& sql);
    Statement prepare(const QString& sql);

    std::int64_t lastInsertRowId() const;
    int changes() const;
    int userVersion();
    void setUserVersion(int version);
    bool tableExists(const QString& table);
    QStringList columnNames(const QString& table);

    StoreError lastError() const;
    [[noreturn]] void throwLastError() const;
    void check(int rc) const;

private:
    Database(sqlite3* db, QString path);
    sqlite3* db_ = nullptr;
    QString path_;
    QByteArray heldPath_;  // the file's descriptor held while open (HeldDescriptors.h)
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// A unit of work: BEGIN IMMEDIATE on creation, ROLLBACK on destruction unless
// commit() succeeded.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    void rollback();

private:
    Database& db_;
    bool open_ = true;
};

// Quotes an identifier that the code itself chose (table, column); never for
// outside input.
QString quoteIdentifier(const QString& name);

}  // namespace corvanel
