#include "model/ManagedObject.h"

#include "model/ModelContext.h"
#include "model/StoredTextInterner.h"
#include "platform/text/UuidText.h"

#include <cmath>
#include <limits>

namespace corvanel {

const AttributeDescription* EntityDescription::attribute(const QString& attributeName) const {
    for (const AttributeDescription& a : attributes) {
        if (a.name == attributeName)
            return &a;
    }
    return nullptr;
}

int EntityDescription::attributeIndex(const char* attributeName) const {
    const QString wanted = QString::fromLatin1(attributeName);
    for (int i = 0; i < int(attributes.size()); ++i) {
        if (attributes[size_t(i)].name == wanted)
            return i;
    }
    return -1;
}

void EntityDescription::finish() {
    Q_ASSERT(attributes.size() <= 64);
    QStringList columns;
    immediateAttributes.clear();
    for (int i = 0; i < int(attributes.size()); ++i) {
        if (attributes[size_t(i)].deferred)
            continue;
        immediateAttributes.push_back(i);
        columns << quoteIdentifier(attributes[size_t(i)].name);
    }
    selectColumns = columns.join(QStringLiteral(", "));
    QStringList placeholders, assignments;
    for (int i = 0; i < columns.size(); ++i)
        placeholders << QStringLiteral("?%1").arg(i + 1);
    for (int i = 1; i < columns.size(); ++i)  // column 0 is the id
        assignments << QStringLiteral("%1 = ?%2").arg(columns[i]).arg(i + 1);
    insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(quoteIdentifier(name), columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    updateSql = QStringLiteral("UPDATE %1 SET %2 WHERE \"id\" = ?1")
                    .arg(quoteIdentifier(name), assignments.join(QLatin1Char(',')));
}

void SqlTraits<QUuid>::bind(Statement& s, int i, const QUuid& v) {
    if (v.isNull()) {
        s.bindNull(i);
        return;
    }
    char text[36];
    writeUuidText(v, text);
    s.bindUtf8(i, QByteArrayView(text, 36));
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The stored form (8-4-4-4-12 hexadecimal) read from the column's bytes in
// place: loading a transcript reads two of these per row.
std::optional<QUuid> parseStoredUuid(QByteArrayView text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    quint8 bytes[16];
    int n = 0;
    for (qsizetype i = 0; i < 36; i += 2) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            ++i;
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[n++] = quint8(high << 4 | low);
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
}

}  // namespace

QString SqlTraits<QString>::read(const Statement& s, int c) {
    StoredTextInterner* interner = StoredTextInterner::current();
    if (!interner)
        return s.textAt(c);
    const QByteArrayView bytes = s.bytesAt(c);
    if (!bytes.data())
        return QString();
    if (bytes.isEmpty())
        return QString(QLatin1String(""));  // empty, not absent
    return interner->text(bytes);
}

QUuid SqlTraits<QUuid>::read(const Statement& s, int c) {
    // The column's bytes as they are: no copy, no UTF-16 text in between.
    const QByteArrayView text = s.bytesAt(c);
    if (!text.data())
        return QUuid();
    if (const auto parsed = parseStoredUuid(text))
        return *parsed;
    // Anything else the general parser judges (braces, or not a UUID).
    return QUuid::fromString(QLatin1String(text.data(), text.size()));
}

void SqlTraits<std::optional<QDateTime>>::bind(Statement& s, int i, const std::optional<QDateTime>& v) {
    if (!v || !v->isValid())
        s.bindNull(i);
    else
        s.bind(i, double(v->toMSecsSinceEpoch()) / 1000.0);
}

std::optional<QDateTime> SqlTraits<std::optional<QDateTime>>::read(const Statement& s, int c) {
    if (s.isNull(c))
        return std::nullopt;
    const double seconds = s.doubleAt(c);
    // Dates far outside any calendar are treated as absent rather than overflowing.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e12)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

namespace {
template <class Int>
Int readInteger(const Statement& s, int c) {
    if (s.isNull(c))
        return 0;
    const std::int64_t v = s.int64At(c);
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        return 0;
    return Int(v);
}
}  // namespace

qint16 SqlTraits<qint16>::read(const Statement& s, int c) { return readInteger<qint16>(s, c); }
qint32 SqlTraits<qint32>::read(const Statement& s, int c) { return readInteger<qint32>(s, c); }

double SqlTraits<double>::read(const Statement& s, int c) {
    const double v = s.doubleAt(c);
    return std::isfinite(v) ? v : 0.0;
}

void ManagedObject::markChanged() {
    if (changed_ || inserted_ || deleted_)
        return;
    changed_ = true;
    if (context_)
        context_->noteChanged(shared_from_this());
}

void ManagedObject::fault(int attributeIndex) const {
    if (attributeIndex < 0 || isDeferredLoaded(attributeIndex))
        return;
    deferredLoaded_ |= (std::uint64_t(1) << attributeIndex);
    if (context_ && !inserted_)
        context_->loadDeferred(const_cast<ManagedObject&>(*this), attributeIndex);
}

}  // namespace corvanel

namespace corvanel {
ModelContext* ManagedObject::managedObjectContext() const { return context_.data(); }
}  // namespace corvanel
