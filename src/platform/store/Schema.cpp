/*
 * Compares a table description with the database, adds what is missing, then runs the schema's own
 * statements, the upgrade and the version stamp. All of this shares one transaction, so an
 * exception before the commit leaves the store with its old layout and version. Only the optional
 * compaction comes later.
 */
#include "platform/store/Schema.h"

#include "platform/store/Database.h"

namespace corvanel {
namespace {

QString createTableSql(const TableSpec& table) {
    QStringList parts;
    for (const ColumnSpec& c : table.columns)
        parts << quoteIdentifier(c.name) + QLatin1Char(' ') + c.declaration;
    parts << table.tableConstraints;
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(table.name), parts.join(QStringLiteral(", ")));
}

}  // namespace

void migrateToSchema(Database& db, const Schema& schema) {
    const int stored = db.userVersion();
    if (stored > schema.version) {
        throw StoreException(StoreError{
            kStoreNewerVersionCode,
            QStringLiteral("The store was written by a newer version (schema %1, this version reads up to %2)")
                .arg(stored)
                .arg(schema.version)});
    }
    Transaction tx(db);
    for (const TableSpec& table : schema.tables) {
        if (!db.tableExists(table.name)) {
            db.exec(createTableSql(table));
        } else {
            const QStringList existing = db.columnNames(table.name);
            for (const ColumnSpec& c : table.columns) {
                // SQLite ignores case in column names, so adding "Name" beside "name" would fail
                // as a duplicate.
                if (!existing.contains(c.name, Qt::CaseInsensitive)) {
                    db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                .arg(quoteIdentifier(table.name), quoteIdentifier(c.name), c.declaration));
                }
            }
        }
        // Indexes come after the column check because they may name a column added just above.
        for (const QString& index : table.indexStatements)
            db.exec(index);
    }
    for (const QString& statement : schema.statements)
        db.exec(statement);
    bool compact = false;
    // Runs once the new tables and columns exist, so it can fill them.
    if (stored < schema.version && schema.upgrade)
        compact = schema.upgrade(db, stored);
    if (stored != schema.version)
        db.setUserVersion(schema.version);
    tx.commit();
    // Gives the pages the upgrade emptied back to the file system.
    if (compact) {
        // SQLite refuses VACUUM inside a transaction, so it has to wait for the commit.
        try {
            db.exec(QStringLiteral("VACUUM"));
        } catch (const StoreException&) {
            // Not enough room to rewrite the file: it stays larger, and valid.
        }
    }
}

}  // namespace corvanel
