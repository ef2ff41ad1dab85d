#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/store/Database.h"

namespace corvanel {

class ModelContext;
class ManagedObject;

// A failed validation or save: a domain ("Track", "Playlist", "SQLite"),
// a code and the English message.
struct ModelError {
    QString domain;
    int code = 0;
    QString message;
    QString localizedDescription() const { return message; }
    QString description() const {
        return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(message);
    }
    bool operator==(const ModelError&) const = default;
};

// How one stored attribute maps to a column.
struct AttributeDescription {
    QString name;
    QString columnDeclaration;
    bool deferred = false;  // large values read on first use, not with the row
    // Deferred values live in a table of their own, "<Entity>_<attribute>",
    // so loading rows never reads their pages; with `inRow` they stay in the
    // entity's own table (values every object has, which few uses read).
    bool inRow = false;
    QString sideTable(const QString& entityName) const { return entityName + QLatin1Char('_') + name; }
    std::function<void(const ManagedObject&, Statement&, int)> bind;
    std::function<void(ManagedObject&, const Statement&, int)> read;
};

// An entity: its table, attributes and a factory for its objects.
struct EntityDescription {
    QString name;
    std::vector<AttributeDescription> attributes;  // attributes[0] is "id"
    std::function<std::shared_ptr<ManagedObject>()> make;

    // Built once from the attributes.
    QString selectColumns;  // immediate attributes, in order
    std::vector<int> immediateAttributes;
    std::vector<int> insertedAttributes;  // the immediate ones, then the deferred kept in the row
    std::uint64_t inRowDeferred = 0;      // one bit per deferred attribute kept in the row
    QString insertSql;  // the inserted attributes, bound in order from ?1
    QString updateSql;  // the immediate attributes but the id (?1), bound in order from ?2
    // The description of entity E: its name, its attributes after the "id"
    // that every entity has, and its factory.
    template <class E>
    static EntityDescription of(const char* entityName, std::vector<AttributeDescription> attributeList) {
        EntityDescription d;
        d.name = QString::fromLatin1(entityName);
        d.make = [] { return std::make_shared<E>(); };
        d.attributes.push_back(E::identityAttribute());
        for (auto& a : attributeList)
            d.attributes.push_back(std::move(a));
        d.finish();
        return d;
    }
    const AttributeDescription* attribute(const QString& name) const;
    int attributeIndex(const char* name) const;
    void finish();
};

// Column conversions per attribute type. Absent values are NULL; scalars read
// NULL (or a non-finite number) as their zero default.
template <class T>
struct SqlTraits;

template <>
struct SqlTraits<QString> {
    static constexpr const char* declaration = "TEXT";
    static void bind(Statement& s, int i, const QString& v) { s.bind(i, v); }
    static QString read(const Statement& s, int c);
};
template <>
struct SqlTraits<QByteArray> {
    static constexpr const char* declaration = "BLOB";
    static void bind(Statement& s, int i, const QByteArray& v) { s.bind(i, v); }
    static QByteArray read(const Statement& s, int c) { return s.blobAt(c); }
};
template <>
struct SqlTraits<QUuid> {
    static constexpr const char* declaration = "TEXT";
    static void bind(Statement& s, int i, const QUuid& v);
    static QUuid read(const Statement& s, int c);
};
template <>
struct SqlTraits<std::optional<QDateTime>> {
    static constexpr const char* declaration = "REAL";
    static void bind(Statement& s, int i, const std::optional<QDateTime>& v);
    static std::optional<QDateTime> read(const Statement& s, int c);
};
template <>
struct SqlTraits<bool> {
    static constexpr const char* declaration = "INTEGER NOT NULL DEFAULT 0";
    static void bind(Statement& s, int i, bool v) { s.bind(i, v); }
    static bool read(const Statement& s, int c) { return s.int64At(c) != 0; }
};
template <>
struct SqlTraits<qint16> {
    static constexpr const char* declaration = "INTEGER NOT NULL DEFAULT 0";
    static void bind(Statement& s, int i, qint16 v) { s.bind(i, std::int64_t(v)); }
    static qint16 read(const Statement& s, int c);
};
template <>
struct SqlTraits<qint32> {
    static constexpr const char* declaration = "INTEGER NOT NULL DEFAULT 0";
    static void bind(Statement& s, int i, qint32 v) { s.bind(i, std::int64_t(v)); }
    static qint32 read(const Statement& s, int c);
};
template <>
struct SqlTraits<double> {
    static constexpr const char* declaration = "REAL";
    static void bind(Statement& s, int i, double v) { s.bind(i, v); }
    static double read(const Statement& s, int c);
};

// A persistent object. Belongs to one context and is used on that context's
// thread. Setters mark the object changed; the context writes it on save.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    virtual ~ManagedObject() = default;

    const QUuid& id() const { return m_id; }
    void setId(const QUuid& value) { assign(m_id, value); }

    virtual const EntityDescription& entity() const = 0;
    ModelContext* managedObjectContext() const;
    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    bool hasChanges() const { return inserted_ || changed_ || deleted_; }

    virtual std::optional<ModelError> validateForInsert() const { return std::nullopt; }
    virtual std::optional<ModelError> validateForUpdate() const { return validateForInsert(); }

protected:
    template <class T>
    void assign(T& member, const T& value) {
        if (!sameValue(member, value)) {
            member = value;
            markChanged();
        }
    }
    void markChanged();
    // Reads a deferred attribute the first time it is used.
    void fault(int attributeIndex) const;
    bool isDeferredLoaded(int attributeIndex) const { return (deferredLoaded_ >> attributeIndex) & 1U; }
    void markDeferredLoaded(int attributeIndex) {
        if (attributeIndex >= 0)
            deferredLoaded_ |= (std::uint64_t(1) << attributeIndex);
    }

    QUuid m_id;
    static AttributeDescription identityAttribute() {
        return attribute("id", &ManagedObject::m_id, false, "TEXT NOT NULL UNIQUE");
    }

    template <class E, class T>
    static AttributeDescription attribute(const char* name, T E::*member, bool deferred = false,
                                          const char* declaration = nullptr) {
        AttributeDescription a;
        a.name = QString::fromLatin1(name);
        a.columnDeclaration = QString::fromLatin1(declaration ? declaration : SqlTraits<T>::declaration);
        a.deferred = deferred;
        a.bind = [member](const ManagedObject& o, Statement& s, int i) {
            SqlTraits<T>::bind(s, i, static_cast<const E&>(o).*member);
        };
        a.read = [member](ManagedObject& o, const Statement& s, int c) {
            static_cast<E&>(o).*member = SqlTraits<T>::read(s, c);
        };
        return a;
    }

    // An attribute kept in the entity's block of rare fields (E::RareFields,
    // held in `rare_` and made on the first value that is not the default).
    template <class E, class R, class T>
    static AttributeDescription rareAttribute(const char* name, T R::*member) {
        AttributeDescription a;
        a.name = QString::fromLatin1(name);
        a.columnDeclaration = QString::fromLatin1(SqlTraits<T>::declaration);
        a.bind = [member](const ManagedObject& o, Statement& s, int i) {
            const E& e = static_cast<const E&>(o);
            SqlTraits<T>::bind(s, i, (e.rare_ ? *e.rare_ : E::rareDefaults()).*member);
        };
        a.read = [member](ManagedObject& o, const Statement& s, int c) {
            E& e = static_cast<E&>(o);
            T value = SqlTraits<T>::read(s, c);
            if (!e.rare_) {
                if (sameValue(E::rareDefaults().*member, value))
                    return;
                e.rare_ = std::make_unique<R>();
            }
            (*e.rare_).*member = std::move(value);
        };
        return a;
    }

    template <class T>
    static bool sameValue(const T& a, const T& b) {
        if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>)
            return a.isNull() == b.isNull() && a == b;
        else
            return a == b;
    }

    // A deferred attribute kept in the entity's own table: read on first
    // use, written when it was read or set.
    static AttributeDescription readOnFirstUse(AttributeDescription a) {
        a.deferred = true;
        a.inRow = true;
        return a;
    }

private:
    friend class ModelContext;
    friend struct EntityDescription;

    QPointer<ModelContext> context_;
    bool inserted_ = false;
    bool changed_ = false;
    bool deleted_ = false;
    mutable std::uint64_t deferredLoaded_ = 0;  // one bit per attribute index
};

}  // namespace corvanel
