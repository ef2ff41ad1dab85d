/*
 * Prepares the SQL an entity is stored with, converts values between columns and members, and
 * tracks which objects changed and which deferred attributes were read. EntityDescription::finish
 * derives the statements and their column order from the attribute list, and the SqlTraits
 * functions bind and read single values in that order. markChanged and fault tell the object's
 * context what needs writing or loading. Numbers and dates that do not fit their type are read as
 * zero or absent instead of raising an error.
 */
#include "model/ManagedObject.h"

#include "model/ModelContext.h"
#include "model/StoredTextInterner.h"
#include "platform/text/UuidText.h"

#include <array>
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

// An unknown name gives -1, which ManagedObject::fault and markDeferredLoaded ignore.
int EntityDescription::attributeIndex(const char* attributeName) const {
    const QString wanted = QString::fromLatin1(attributeName);
    for (int i = 0; i < int(attributes.size()); ++i) {
        if (attributes[size_t(i)].name == wanted)
            return i;
    }
    return -1;
}

void EntityDescription::finish() {
    // Each attribute owns one bit of a 64-bit mask, in inRowDeferred and in each object's
    // deferredLoaded_, so a 65th would have none.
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
    QStringList insertedColumns = columns;
    insertedAttributes = immediateAttributes;
    for (int i = 0; i < int(attributes.size()); ++i) {
        // These go after all the immediate attributes, so the immediate ones keep the same
        // positions in the select and the insert. With id, a (deferred, in the row) and b, the
        // select reads id, b; the insert binds id, b, a as ?1 to ?3; and inRowDeferred is 2, the
        // bit of index 1.
        if (attributes[size_t(i)].deferred && attributes[size_t(i)].inRow) {
            inRowDeferred |= std::uint64_t(1) << i;
            insertedAttributes.push_back(i);
            insertedColumns << quoteIdentifier(attributes[size_t(i)].name);
        }
    }
    QStringList placeholders, assignments;
    for (int i = 0; i < insertedColumns.size(); ++i)
        placeholders << QStringLiteral("?%1").arg(i + 1);
    // Parameter numbers match the insert's: with columns id and b this gives b = ?2, while ?1
    // stays the id in the WHERE clause.
    for (int i = 1; i < columns.size(); ++i)  // column 0 is the id
        assignments << QStringLiteral("%1 = ?%2").arg(columns[i]).arg(i + 1);
    insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(quoteIdentifier(name), insertedColumns.join(QLatin1Char(',')),
                         placeholders.join(QLatin1Char(',')));
    updateSql = QStringLiteral("UPDATE %1 SET %2 WHERE \"id\" = ?1")
                    .arg(quoteIdentifier(name), assignments.join(QLatin1Char(',')));
}

void SqlTraits<QUuid>::bind(Statement& s, int i, const QUuid& v) {
    // A null UUID is stored as NULL, which the id column, declared NOT NULL, refuses.
    if (v.isNull()) {
        s.bindNull(i);
        return;
    }
    char text[36];
    writeUuidText(v, text);
    s.bindUtf8(i, QByteArrayView(text, 36));
}

namespace {

// Hex digit values by byte; 0xFF for anything else.
constexpr std::array<quint8, 256> kHexValues = [] {
    std::array<quint8, 256> table{};
    table.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = quint8(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[size_t(c)] = quint8(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        table[size_t(c)] = quint8(c - 'a' + 10);
    return table;
}();

// Where each byte's two digits start in the canonical 8-4-4-4-12 text.
constexpr std::array<quint8, 16> kUuidDigitOffsets{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

// The canonical form every id is stored in (a table lookup per digit: a
// track's tokens parse two ids a row); none for anything else.
std::optional<QUuid> parseStoredUuid(QByteArrayView text) {
    // The length is tested first, which keeps the fixed positions read here and below within the
    // text.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    const auto* digits = reinterpret_cast<const unsigned char*>(text.data());
    quint8 bytes[16];
    quint8 invalid = 0;
    for (size_t n = 0; n < 16; ++n) {
        const quint8 high = kHexValues[digits[kUuidDigitOffsets[n]]];
        const quint8 low = kHexValues[digits[kUuidDigitOffsets[n] + 1]];
        // Valid digits are at most 0x0F, while any other byte maps to 0xFF, so one bad digit
        // leaves high bits set for the single test after the loop. "3f" gives 0x3 and 0xF, hence
        // the byte 0x3F; "3g" sets the high bits.
        invalid |= high | low;
        bytes[n] = quint8(high << 4 | (low & 0x0F));
    }
    if (invalid & 0xF0)
        return std::nullopt;
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
}

}  // namespace

QString SqlTraits<QString>::read(const Statement& s, int c) {
    StoredTextInterner* interner = StoredTextInterner::current();
    if (!interner)
        return s.textAt(c);
    const QByteArrayView bytes = s.bytesAt(c);
    // NULL becomes a null string, which sameValue tells apart from an empty one.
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
    // An invalid date is stored like an absent one.
    if (!v || !v->isValid())
        s.bindNull(i);
    else
        s.bind(i, double(v->toMSecsSinceEpoch()) / 1000.0);
}

std::optional<QDateTime> SqlTraits<std::optional<QDateTime>>::read(const Statement& s, int c) {
    // Only NULL means absent: a stored 0 is a real date, the start of 1970.
    if (s.isNull(c))
        return std::nullopt;
    const double seconds = s.doubleAt(c);
    // Dates far outside any calendar are treated as absent rather than overflowing.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e12)
        return std::nullopt;
    // Rounded, since a fraction of a second is seldom exact in a double and truncating could lose
    // a millisecond. The limit above keeps the product within 1.0e15, well inside qint64.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

namespace {
template <class Int>
Int readInteger(const Statement& s, int c) {
    const std::int64_t v = s.int64At(c);  // NULL reads as 0
    // A value too large for the type reads as 0 instead of wrapping: 40000 in a qint16 would
    // otherwise turn into -25536.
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
    // The context is told once, on the first change; inserted and deleted objects already count as
    // having changes.
    if (changed_ || inserted_ || deleted_)
        return;
    changed_ = true;
    if (context_)
        context_->noteChanged(shared_from_this());
}

void ManagedObject::fault(int attributeIndex) const {
    if (attributeIndex < 0 || isDeferredLoaded(attributeIndex))
        return;
    // The bit is set before loading, so a nested request for the same attribute returns at once.
    // An inserted object skips the load, as its values are still only in its members.
    deferredLoaded_ |= (std::uint64_t(1) << attributeIndex);
    if (context_ && !inserted_)
        context_->loadDeferred(const_cast<ManagedObject&>(*this), attributeIndex);
}

}  // namespace corvanel

namespace corvanel {
// Null once the context has been destroyed, because context_ is a QPointer.
ModelContext* ManagedObject::managedObjectContext() const { return context_.data(); }
}  // namespace corvanel
