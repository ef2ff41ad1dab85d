#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace corvanel {

// Closed enumerations stored as text. Each enumeration specialises
// RawValues<E> with `names`: the raw value of every case, in declaration
// order (the enumerators are 0, 1, 2, ... in that order).
template <class E>
struct RawValues;

// The raw value of a case.
template <class E>
QString rawValue(E value) {
    const auto& names = RawValues<E>::names;
    const auto index = static_cast<std::size_t>(value);
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}

// The case whose raw value is exactly `text` (case-sensitive), or nothing.
template <class E>
std::optional<E> fromRawValue(QStringView text) {
    const auto& names = RawValues<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1StringView(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Every case, in declaration order.
template <class E>
constexpr auto allCases() {
    std::array<E, RawValues<E>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

}  // namespace corvanel
