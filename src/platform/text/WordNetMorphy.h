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

// The part of speech a sense belongs to; unknown where a dictionary does
// not say.
enum class PartOfSpeech { unknown, noun, verb, adjective, adverb };

// One headword of a lookup in one part of speech and its senses
// (definitions without their examples).
struct WordNetEntry {
    QString headword;  // as WordNet writes it ("window", "Windows")
    PartOfSpeech partOfSpeech = PartOfSpeech::unknown;
    QStringList definitions;
    bool operator==(const WordNetEntry&) const = default;
};

// What a dictionary shows for the word: the entries of its base forms
// ("windows": window; "leaves": leaf, leave; "better": good, well), then the
// word's own, each headword in every part of speech it has (nouns, verbs,
// adjectives, adverbs), and no sense twice. A headword shows at most `limit`
// senses, shared among its parts of speech so that each keeps some ("set"
// has 13 noun senses, and its verbs still show). A base form found only by
// a suffix rule counts when WordNet writes it in lower case ("was" is no
// plural of "WA"). Empty when WordNet has no entry or cannot be read. Reads
// files: not for the main thread.
QList<WordNetEntry> wordNetEntries(const QString& word, int limit = 8);

// The senses of wordNetEntries(), one list in the same order.
QStringList wordNetDefinitions(const QString& word, int limit = 8);

}  // namespace corvanel
