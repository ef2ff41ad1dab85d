#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

// The English base form by WordNet's morphy (verb, then noun, adjective,
// adverb). WordNet reads its files on every call and keeps global state in
// fixed buffers: one lock, a memo, and only ASCII words of at most 64 bytes.
// Its index files are searched in memory, and a part is asked only when its
// exception list or suffix rules can give the word a base form.
std::optional<QString> wordNetBaseForm(const QString& word);

// One headword of a lookup and its senses (definitions without their
// examples, nouns first, then verbs, adjectives and adverbs).
struct WordNetEntry {
    QString headword;  // as WordNet writes it ("window", "Windows")
    QStringList definitions;
    bool operator==(const WordNetEntry&) const = default;
};

// What a dictionary shows for the word: the entries of its base forms
// ("windows": window; "leaves": leaf, leave; "better": good, well), then the
// word's own entry when it has one, each with at most `limit` senses and no
// sense twice. A base form found only by a suffix rule counts when WordNet
// writes it in lower case ("was" is no plural of "WA"). Empty when WordNet
// has no entry or cannot be read. Reads files: not for the main thread.
QList<WordNetEntry> wordNetEntries(const QString& word, int limit = 8);

// The senses of wordNetEntries(), one list in the same order.
QStringList wordNetDefinitions(const QString& word, int limit = 8);

}  // namespace corvanel
