#pragma once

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

// WordNet's glosses of the word (or of its base form when the word itself
// has no entry): the definitions without their examples, nouns first, then
// verbs, adjectives and adverbs, at most `limit`. Empty when WordNet has no
// entry or cannot be read. Reads files: not for the main thread.
QStringList wordNetDefinitions(const QString& word, int limit = 8);

}  // namespace corvanel
