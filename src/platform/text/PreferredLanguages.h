#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvanel {

// A POSIX locale name or a language tag in BCP-47 form with canonical case:
// "zh_TW.UTF-8" -> "zh-TW", "sr_RS@latin" -> "sr-Latn-RS", "pt-br" -> "pt-BR",
// "zh-hans-hk" -> "zh-Hans-HK". Empty for "C", "POSIX", empty or malformed text.
QString languageTagFromLocaleName(const QString& name);

// The user's preferred interface languages, most preferred first, as language
// tags: the entries of LANGUAGE (colon-separated), then the locale that
// messages use (the first set of LC_ALL, LC_MESSAGES, LANG). `variable` reads
// one environment variable.
QStringList preferredLanguagesFromEnvironment(const std::function<QByteArray(const char*)>& variable);

// The same, read from this process's environment.
QStringList systemPreferredLanguages();

}  // namespace corvanel
