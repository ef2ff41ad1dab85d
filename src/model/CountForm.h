#pragma once

namespace corvanel {

// Which text a count takes where a language words counts apart: one and two
// have their own texts (Arabic has a dual), counts ending in 3 to 10 theirs
// (Arabic's few form), every other count the plain one.
enum class CountForm { one, two, few, other };

constexpr CountForm countForm(long long count) {
    if (count == 1)
        return CountForm::one;
    if (count == 2)
        return CountForm::two;
    if (count % 100 >= 3 && count % 100 <= 10)
        return CountForm::few;
    return CountForm::other;
}

// Of a count's four texts, the one its form takes.
template <class Key>
constexpr Key keyForCount(long long count, Key one, Key two, Key few, Key other) {
    switch (countForm(count)) {
    case CountForm::one:
        return one;
    case CountForm::two:
        return two;
    case CountForm::few:
        return few;
    case CountForm::other:
        break;
    }
    return other;
}

}  // namespace corvanel
