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

// A large attribute read from the store on first use.
#define CORVANEL_DEFERRED_ATTRIBUTE(Type, name, Setter)                         \
public:                                                                        \
    const Type& name() const {                                                 \
        static const int index = entityDescription().attributeIndex(#name);    \
        fault(index);                                                          \
        return m_##name;                                                       \
    }                                                                          \
    void Setter(const Type& value) {                                           \
        static const int index = entityDescription().attributeIndex(#name);    \
        markDeferredLoaded(index); /* the old value need not be read */        \
        m_##name = value;                                                      \
        markChanged();                                                         \
    }                                                                          \
                                                                               \
private:                                                                       \
    Type m_##name{};
