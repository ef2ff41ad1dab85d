#include "model/ManagedObject.h"

#include "model/ModelContext.h"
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
    if (v.isNull())
        s.bindNull(i);
    else
        s.bind(i, uuidText(v));
}

QUuid SqlTraits<QUuid>::read(const Statement& s, int c) {
    if (s.isNull(c))
        return QUuid();
    return QUuid::fromString(s.textAt(c));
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
