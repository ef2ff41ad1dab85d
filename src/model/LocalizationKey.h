#pragma once

#include "model/RawValueEnum.h"

#include <QString>
#include <QStringList>

namespace corvanel {

// Marks an enumeration of interface-text keys. Each key enumeration
// specialises it with `takesArguments`: whether its texts may carry "%@"
// placeholders that lookups fill.
template <class E>
struct LocalizationKeyTraits;

template <class E>
concept LocalizationKey = requires {
    LocalizationKeyTraits<E>::takesArguments;
};

template <class E>
concept LocalizationKeyWithArguments = LocalizationKey<E> && LocalizationKeyTraits<E>::takesArguments;

// The text of a key in the interface language, through the shared
// LocalizationManager.
QString localizedText(const QString& key);
// The same with its "%@" placeholders filled from `arguments` in order.
QString localizedText(const QString& key, const QStringList& arguments);

template <LocalizationKey Key>
QString localized(Key key) {
    return localizedText(rawValue(key));
}

template <LocalizationKeyWithArguments Key>
QString localized(Key key, const QStringList& arguments) {
    return localizedText(rawValue(key), arguments);
}

}  // namespace corvanel
