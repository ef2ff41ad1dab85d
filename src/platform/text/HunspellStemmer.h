#pragma once
// Dictionary forms by Hunspell's stemmer, for any language with an installed
// "<lang>.aff" or "<lang>_*.aff". Dictionaries load on first use; each is
// used under its own lock (Hunspell is not thread-safe); answers are memoised.

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

class HunspellStemmer {
public:
    // Folders searched for dictionaries, in order (tests may set their own).
    static void setSearchPaths(const QStringList& paths);
    static bool hasDictionary(const QString& language);
    // The first stem whose initial has the word's case, else the first stem.
    static std::optional<QString> stem(const QString& language, const QString& word);
};

}  // namespace corvanel
