#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// The English base form by WordNet's morphy (verb, then noun, adjective,
// adverb). WordNet reads its files on every call and keeps global state in
// fixed buffers: one lock, a memo, and only ASCII words of at most 64 bytes.
// Its index files are searched in memory, and a part is asked only when its
// exception list or suffix rules can give the word a base form.
std::optional<QString> wordNetBaseForm(const QString& word);

}  // namespace corvanel
