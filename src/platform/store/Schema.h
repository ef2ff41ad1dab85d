#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace corvanel {

class Database;

struct ColumnSpec {
    QString name;
    QString declaration;  // type and constraints, e.g. "TEXT NOT NULL UNIQUE"
};

struct TableSpec {
    QString name;
    std::vector<ColumnSpec> columns;
    QStringList tableConstraints;  // e.g. "PRIMARY KEY (a, b)"
    QStringList indexStatements;   // full CREATE INDEX IF NOT EXISTS statements
};

struct Schema {
    int version = 1;
    std::vector<TableSpec> tables;
    // Run on every open once all tables exist (e.g. triggers that span tables).
    QStringList statements;
    // Moves the data of a store written with an older version (given) to this
    // layout, inside the migration's transaction; true asks for the file to be
    // compacted afterwards.
    std::function<bool(Database&, int storedVersion)> upgrade;
};

// Brings a store to `schema` the way an inferred lightweight migration does:
// missing tables are created and missing columns added (an added column must
// allow NULL or carry a default). Columns the schema no longer names are kept.
// A store whose version is newer than the schema's is refused, untouched.
// Runs in one transaction (then compacts the file when the upgrade asked for
// it); throws StoreException.
void migrateToSchema(Database& db, const Schema& schema);

// Extended result code used for a store written by a newer version.
inline constexpr int kStoreNewerVersionCode = 0x10001;

}  // namespace corvanel
