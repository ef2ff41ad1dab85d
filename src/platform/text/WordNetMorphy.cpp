#include "platform/text/WordNetMorphy.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>
#include <wn.h>

namespace corvanel {
namespace {

constexpr qsizetype kMaxWordBytes = 64;
constexpr int kMaxMemo = 200000;
constexpr int kParts[] = {VERB, NOUN, ADJ, ADV};

struct State {
    std::mutex mutex;
    bool tried = false;
    bool ready = false;
    // The words of each part's exception list; empty when one could not be
    // read (then every part is asked).
    QSet<QByteArray> exceptions[NUMPARTS + 1];
    bool haveExceptions = false;
    std::vector<QByteArray> indexCopies;  // held for the streams over them
    QHash<QByteArray, std::optional<QString>> memo;
};

State& state() {
    static State s;
    return s;
}

// morphy seeks through its index files line by line, a system call per step:
// read each once and let WordNet search a stream over the copy.
void keepIndexFilesInMemory(State& s) {
    for (int part = 1; part <= NUMPARTS; ++part) {
        FILE* file = indexfps[part];
        if (!file || std::fseek(file, 0, SEEK_END) != 0)
            continue;
        const long size = std::ftell(file);
        if (size <= 0 || std::fseek(file, 0, SEEK_SET) != 0)
            continue;
        QByteArray copy(qsizetype(size), Qt::Uninitialized);
        const std::size_t read = std::fread(copy.data(), 1, std::size_t(size), file);
        std::fseek(file, 0, SEEK_SET);
        if (read != std::size_t(size))
            continue;
        FILE* memory = fmemopen(copy.data(), std::size_t(size), "r");
        if (!memory)
            continue;
        s.indexCopies.push_back(std::move(copy));
        indexfps[part] = memory;
        std::fclose(file);
    }
}

void readExceptionLists(State& s) {
    const char* directory = SetSearchdir();
    if (!directory)
        return;
    const QString folder = QFile::decodeName(directory);
    const char* names[NUMPARTS + 1] = {nullptr, "noun", "verb", "adj", "adv"};
    for (int part = 1; part <= NUMPARTS; ++part) {
        QFile file(folder + u'/' + QLatin1String(names[part]) + QStringLiteral(".exc"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                s.exceptions[part].insert(line.first(space));
        }
    }
    s.haveExceptions = true;
}

bool endsWithAny(const QByteArray& word, std::initializer_list<const char*> endings) {
    for (const char* ending : endings)
        if (word.endsWith(ending))
            return true;
    return false;
}

// Whether morphy can find a base form of a single plain word in `part`: only
// through the part's exception list or one of its suffix rules (nouns also
// "-ful" after a plural), so other words skip the files entirely.
bool mayHaveBaseForm(const State& s, const QByteArray& word, bool plain, int part) {
    if (!plain || !s.haveExceptions || s.exceptions[part].contains(word))
        return true;
    switch (part) {
    case NOUN:
        return endsWithAny(word, {"s", "men", "ful"});
    case VERB:
        return endsWithAny(word, {"s", "ed", "ing"});
    case ADJ:
        return endsWithAny(word, {"er", "est"});
    default:
        return false;
    }
}

// Opens WordNet once; the caller holds the lock.
bool ensureReady(State& s) {
    if (!s.tried) {
        s.tried = true;
        s.ready = wninit() == 0;
        if (s.ready) {
            keepIndexFilesInMemory(s);
            readExceptionLists(s);
        }
    }
    return s.ready;
}

// The word as WordNet takes it (ASCII letters, apostrophes, hyphens and,
// when `spaces`, blanks), lower-cased; nothing for anything else.
std::optional<QByteArray> wordNetKey(const QString& word, bool spaces, bool* plain = nullptr) {
    if (word.isEmpty() || word.size() > kMaxWordBytes)
        return std::nullopt;
    bool letters = true;
    for (const QChar c : word) {
        if (c.unicode() >= 0x80 || !(c.isLetter() || c == u'\'' || c == u'-' || (spaces && c == u' ')))
            return std::nullopt;
        if (!c.isLetter())
            letters = false;
    }
    if (plain)
        *plain = letters;
    return word.toLower().toLatin1();
}

// "(a large stream of water; \"the river was ...\")": the definition alone.
QString glossDefinition(const char* gloss) {
    QString text = QString::fromLatin1(gloss).trimmed();
    if (text.startsWith(u'(') && text.endsWith(u')'))
        text = text.mid(1, text.size() - 2);
    const qsizetype example = text.indexOf(QStringLiteral("; \""));
    if (example >= 0)
        text.truncate(example);
    return text.trimmed();
}

// Calls `each` with every synset of `key` in `part` and the word's place in
// it (1-based, 0 when unknown) until `each` returns false.
template <typename Each>
void forEachSynset(const QByteArray& key, int part, Each each) {
    char buffer[kMaxWordBytes + 1] = {};
    std::memcpy(buffer, key.constData(), std::size_t(key.size()));
    IndexPtr index = getindex(buffer, part);
    if (!index)
        return;
    for (int i = 0; i < index->off_cnt; ++i) {
        SynsetPtr synset = read_synset(part, long(index->offset[i]), buffer);
        if (!synset)
            continue;
        const int place = synset->whichword >= 1 && synset->whichword <= synset->wcount ? synset->whichword : 0;
        const bool more = each(synset, place);
        free_synset(synset);
        if (!more)
            break;
    }
    free_index(index);
}

QString spelling(const SynsetPtr synset, int place) {
    return place > 0 ? QString::fromLatin1(synset->words[place - 1]).replace(u'_', u' ') : QString();
}

// Whether a synset of `part` writes `key` without capitals: "wa" is only
// ever "WA", an abbreviation that takes no plural "-s".
bool writtenInLowerCase(const QByteArray& key, int part) {
    bool lower = false;
    forEachSynset(key, part, [&lower](SynsetPtr synset, int place) {
        const QString written = spelling(synset, place);
        lower = !written.isEmpty() && written == written.toLower();
        return !lower;
    });
    return lower;
}

// The base forms morphy gives `key` in `part`, in its order.
QList<QByteArray> baseForms(const QByteArray& key, int part) {
    QList<QByteArray> bases;
    char buffer[kMaxWordBytes + 1] = {};
    std::memcpy(buffer, key.constData(), std::size_t(key.size()));
    for (const char* base = morphstr(buffer, part); base && bases.size() < 8; base = morphstr(nullptr, part))
        bases << QByteArray(base);
    return bases;
}

PartOfSpeech partOfSpeech(int part) {
    switch (part) {
    case NOUN:
        return PartOfSpeech::noun;
    case VERB:
        return PartOfSpeech::verb;
    case ADJ:
        return PartOfSpeech::adjective;
    case ADV:
        return PartOfSpeech::adverb;
    default:
        return PartOfSpeech::unknown;
    }
}

}  // namespace

QList<WordNetEntry> wordNetEntries(const QString& word, int limit) {
    const std::optional<QByteArray> parsed = wordNetKey(word.trimmed(), true);
    if (!parsed || limit <= 0)
        return {};
    QByteArray key = *parsed;
    key.replace(' ', '_');
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!ensureReady(s))
        return {};
    // The headwords and the parts each is read in: base forms first, then
    // the word itself.
    struct Head {
        QByteArray key;
        QList<int> parts;
    };
    std::vector<Head> heads;
    const auto add = [&heads](const QByteArray& headKey, int part) {
        auto it = std::find_if(heads.begin(), heads.end(), [&](const Head& h) { return h.key == headKey; });
        if (it == heads.end())
            heads.push_back({headKey, {part}});
        else if (!it->parts.contains(part))
            it->parts << part;
    };
    for (const int part : {NOUN, VERB, ADJ, ADV}) {
        // An irregular form's bases come from the exception list; a suffix
        // rule's only where WordNet writes the base as a common word.
        const bool listed = s.haveExceptions && s.exceptions[part].contains(key);
        for (const QByteArray& base : baseForms(key, part))
            if (base != key && base.size() <= kMaxWordBytes && (listed || writtenInLowerCase(base, part)))
                add(base, part);
    }
    for (const int part : {NOUN, VERB, ADJ, ADV}) {
        bool found = false;
        forEachSynset(key, part, [&found](SynsetPtr, int) {
            found = true;
            return false;
        });
        if (found)
            add(key, part);
    }
    QList<WordNetEntry> entries;
    QSet<QString> seen;
    for (const Head& head : heads) {
        // Each part's senses in WordNet's order, none shown before.
        struct Part {
            int part;
            QString headword;
            QStringList senses;
        };
        std::vector<Part> parts;
        QSet<QString> here;
        for (const int part : head.parts) {
            Part p{part, {}, {}};
            forEachSynset(head.key, part, [&](SynsetPtr synset, int place) {
                if (p.headword.isEmpty())
                    p.headword = spelling(synset, place);
                const QString definition = synset->defn ? glossDefinition(synset->defn) : QString();
                if (!definition.isEmpty() && !seen.contains(definition) && !here.contains(definition)) {
                    here.insert(definition);
                    p.senses << definition;
                }
                return p.senses.size() < limit;
            });
            parts.push_back(std::move(p));
        }
        // The limit is shared: the parts take a sense each in turn, so that
        // one with many senses does not crowd out the others.
        std::vector<qsizetype> taken(parts.size(), 0);
        for (int total = 0, before = -1; total < limit && total != before;) {
            before = total;
            for (size_t i = 0; i < parts.size() && total < limit; ++i)
                if (taken[i] < parts[i].senses.size()) {
                    ++taken[i];
                    ++total;
                }
        }
        QString headword;
        for (const Part& p : parts)
            if (headword.isEmpty())
                headword = p.headword;
        if (headword.isEmpty())
            headword = QString::fromLatin1(head.key).replace(u'_', u' ');
        for (size_t i = 0; i < parts.size(); ++i) {
            if (taken[i] == 0)
                continue;
            WordNetEntry entry{headword, partOfSpeech(parts[i].part), parts[i].senses.first(taken[i])};
            for (const QString& sense : entry.definitions)
                seen.insert(sense);
            entries << entry;
        }
    }
    return entries;
}

QStringList wordNetDefinitions(const QString& word, int limit) {
    QStringList out;
    for (const WordNetEntry& entry : wordNetEntries(word, limit))
        out << entry.definitions;
    return out;
}

std::optional<QString> wordNetBaseForm(const QString& word) {
    bool plain = true;
    const std::optional<QByteArray> parsed = wordNetKey(word, false, &plain);
    if (!parsed)
        return std::nullopt;
    const QByteArray& key = *parsed;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto memo = s.memo.constFind(key); memo != s.memo.constEnd())
        return *memo;
    if (!ensureReady(s))
        return std::nullopt;
    std::optional<QString> base;
    for (const int pos : kParts) {
        if (!mayHaveBaseForm(s, key, plain, pos))
            continue;
        char buffer[kMaxWordBytes + 1] = {};
        std::memcpy(buffer, key.constData(), std::size_t(key.size()));
        if (const char* found = morphstr(buffer, pos)) {
            base = QString::fromLatin1(found).replace(u'_', u' ');
            break;
        }
    }
    if (s.memo.size() < kMaxMemo)
        s.memo.insert(key, base);
    return base;
}

}  // namespace corvanel
