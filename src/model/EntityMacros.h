#pragma once

// Declares a stored attribute: a getter, a setter that marks the object
// changed, and the member the entity's description binds to a column.
#define CORVANEL_ATTRIBUTE(Type, name, Setter)           \
public:                                                 \
    const Type& name() const { return m_##name; }       \
    void Setter(const Type& value) { assign(m_##name, value); } \
                                                        \
private:                                                \
    Type m_##name{};

// The getter of an attribute read from the store on first use.
#define CORVANEL_DEFERRED_GETTER(Type, name)                                    \
    const Type& name() const {                                                 \
        static const int index = entityDescription().attributeIndex(#name);    \
        fault(index);                                                          \
        return m_##name;                                                       \
    }

// A large attribute read from the store on first use.
#define CORVANEL_DEFERRED_ATTRIBUTE(Type, name, Setter)                         \
public:                                                                        \
    CORVANEL_DEFERRED_GETTER(Type, name)                                       \
    void Setter(const Type& value) {                                           \
        static const int index = entityDescription().attributeIndex(#name);    \
        markDeferredLoaded(index); /* the old value need not be read */        \
        m_##name = value;                                                      \
        markChanged();                                                         \
    }                                                                          \
                                                                               \
private:                                                                       \
    Type m_##name{};

// A stored attribute that few objects of the entity fill in: kept in the
// entity's block of rare fields (`rare_`, a RareFields made on the first
// value that is not the default), so the others carry one pointer for all
// of them instead of each. RareFields has a member of the same name.
#define CORVANEL_RARE_ATTRIBUTE(Type, name, Setter)                              \
public:                                                                        \
    const Type& name() const { return (rare_ ? *rare_ : rareDefaults()).name; } \
    void Setter(const Type& value) {                                           \
        if (!rare_) {                                                          \
            if (sameValue(rareDefaults().name, value))                         \
                return;                                                        \
            rare_ = std::make_unique<RareFields>();                            \
        }                                                                      \
        assign(rare_->name, value);                                            \
    }

// A deferred attribute kept in the entity's row (readOnFirstUse in the
// description): read on first use; setting it compares with the stored value,
// so setting what is there is no change.
#define CORVANEL_ROW_DEFERRED_ATTRIBUTE(Type, name, Setter)                     \
public:                                                                        \
    CORVANEL_DEFERRED_GETTER(Type, name)                                       \
    void Setter(const Type& value) {                                           \
        name();                                                                \
        assign(m_##name, value);                                               \
    }                                                                          \
                                                                               \
private:                                                                       \
    Type m_##name{};
