#pragma once
// The dictionaries this computer holds, in place of a system dictionary
// service: WordNet's glosses for English words, and a dictionary program
// (found through its desktop entry or on PATH) to hand a word to. Language
// codes are BCP 47 ("en", "en-GB", "de"); only the first subtag counts.

#include "platform/text/WordNetMorphy.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace corvanel {

// A headword in one part of speech and its senses, best first.
struct DictionaryEntry {
    QString headword;
    QStringList senses;
    PartOfSpeech partOfSpeech = PartOfSpeech::unknown;
};

class SystemDictionary {
public:
    static constexpr int kMaximumTermLength = 1024;

    virtual ~SystemDictionary() = default;

    // Definitions of the term from a dictionary on this computer, best
    // first; empty when there is none for the language or it has no entry.
    // Reads files: call it off the main thread. Thread-safe.
    virtual QStringList definitions(const QString& term, const QString& languageCode) const = 0;
    // The same senses under their headwords and parts of speech, as a
    // dictionary shows them: the term's base forms first, then the term
    // itself, each in every part of speech it has. By default one entry,
    // the term, holding definitions(). Same threading as definitions().
    virtual QList<DictionaryEntry> entries(const QString& term, const QString& languageCode) const;
    // Whether a dictionary that gives definitions is here for the language.
    virtual bool hasDefinitions(const QString& languageCode) const = 0;
    // Whether an installed dictionary program takes words of the language.
    virtual bool canOpen(const QString& languageCode) const = 0;
    // Starts that program for the term (never through a shell); false when
    // there is none, the term is empty, or it did not start.
    virtual bool open(const QString& term, const QString& languageCode) = 0;

    // The term as it is handed over: trimmed, without controls or leading
    // dashes (never read as an option), at most kMaximumTermLength
    // characters; empty when nothing is left.
    static QString sanitizedTerm(const QString& term);

    // The one the views use: this computer's unless a test installed its own.
    static SystemDictionary& shared();
    // Tests: `dictionary` until it is replaced; null restores this computer's.
    static void setShared(SystemDictionary* dictionary);
};

// This computer's dictionaries. Empty folders in `options` mean the usual
// ones (the XDG application folders, PATH).
struct MachineDictionaryOptions {
    QStringList applicationFolders;
    QStringList programFolders;
    // Starts a program detached; QProcess::startDetached when empty.
    std::function<bool(const QString& program, const QStringList& arguments)> launcher;
};
std::unique_ptr<SystemDictionary> makeMachineDictionary(MachineDictionaryOptions options = {});

}  // namespace corvanel
