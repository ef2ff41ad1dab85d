/*
 * Answers word lookups in two separate ways: English definitions come from WordNet, and a term can
 * be handed to an installed dictionary program. For the second, desktop entries are scanned folder
 * by folder, then a short table of known programs is tried, and the first match that serves the
 * language is started with the arguments the table gives for it. Terms pass through one cleaning
 * step before either use. Callers share a process-wide instance that an installed pointer can
 * override.
 */
#include "platform/desktop/SystemDictionary.h"

#include "platform/text/WordNetMorphy.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <optional>

namespace corvanel {

namespace {

// Reduces a code to its lower-case first subtag: "en_GB" becomes "en-gb", then "en".
QString primaryLanguage(const QString& code) {
    QString primary = code.trimmed().toLower();
    primary.replace(u'_', u'-');
    return primary.section(u'-', 0, 0);
}

// Programs whose way of taking a word is known; others are started as they
// stand, and the learner types the word.
struct KnownProgram {
    const char* name;
    QStringList (*arguments)(const QString& term);
    const char* language;  // the one language it serves; null: any
};

// Order counts in the fallback search of program(): the first installed row that serves the
// language wins. Rows with an empty argument list start the program without the word.
const KnownProgram kKnownPrograms[] = {
    {"goldendict", [](const QString& t) { return QStringList{t}; }, nullptr},
    {"gnome-dictionary", [](const QString& t) { return QStringList{QStringLiteral("--look-up=") + t}; }, nullptr},
    {"xfce4-dict", [](const QString& t) { return QStringList{QStringLiteral("--dict"), t}; }, nullptr},
    {"artha", [](const QString&) { return QStringList{}; }, "en"},
    {"kiten", [](const QString&) { return QStringList{}; }, "ja"},
};

// Matches on the file name alone, so /usr/bin/artha finds the artha row. The result points into
// the static table and stays valid.
const KnownProgram* knownProgram(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    for (const KnownProgram& known : kKnownPrograms)
        if (name == QLatin1String(known.name))
            return &known;
    return nullptr;
}

struct Program {
    QString path;
    const KnownProgram* known = nullptr;
    // A program outside the table, or one with no set language, is accepted for any language;
    // artha is accepted for "en" and refused for "de".
    bool serves(const QString& language) const {
        return !known || !known->language || language == QLatin1String(known->language);
    }
};

// The program of a desktop entry in the "Dictionary" category; empty when
// the entry is hidden, of another kind, or its program is not installed.
QString desktopEntryProgram(const QString& file, const QStringList& programFolders) {
    QFile f(file);
    // Entries over 256 KiB are skipped unread, which bounds the memory one file can take.
    if (f.size() > 256 * 1024 || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    QString exec, tryExec, type;
    QStringList categories;
    bool hidden = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, may carry their own Exec keys, which must not
            // overwrite the main one.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Exec")
            exec = value;
        else if (key == u"TryExec")
            tryExec = value;
        else if (key == u"Type")
            type = value;
        else if (key == u"Categories")
            categories = value.split(u';', Qt::SkipEmptyParts);
        else if (key == u"Hidden")
            hidden = value == u"true";
    }
    if (hidden || type != u"Application" || !categories.contains(QStringLiteral("Dictionary")))
        return {};
    // Keeps the first word and drops arguments and field codes: an Exec of goldendict %u yields
    // goldendict. TryExec wins when both are present.
    QString program = (tryExec.isEmpty() ? exec : tryExec).section(u' ', 0, 0, QString::SectionSkipEmpty);
    program.remove(u'"');
    if (program.isEmpty())
        return {};
    // An absolute path is checked as it stands; the program folders matter only for a bare name.
    if (QFileInfo(program).isAbsolute())
        return QFileInfo(program).isExecutable() ? program : QString();
    return QStandardPaths::findExecutable(program, programFolders);
}

class MachineDictionary final : public SystemDictionary {
public:
    explicit MachineDictionary(MachineDictionaryOptions options) : options_(std::move(options)) {
        // programFolders may stay empty, since findExecutable then searches PATH; the application
        // folders are iterated directly and need real paths here.
        if (options_.applicationFolders.isEmpty())
            options_.applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    }

    QStringList definitions(const QString& term, const QString& languageCode) const override {
        if (!hasDefinitions(languageCode))
            return {};
        const QString word = sanitizedTerm(term);
        return word.isEmpty() ? QStringList() : wordNetDefinitions(word);
    }

    QList<DictionaryEntry> entries(const QString& term, const QString& languageCode) const override {
        const QString word = sanitizedTerm(term);
        if (!hasDefinitions(languageCode) || word.isEmpty())
            return {};
        QList<DictionaryEntry> out;
        for (const WordNetEntry& entry : wordNetEntries(word))
            out << DictionaryEntry{entry.headword, entry.definitions, entry.partOfSpeech};
        return out;
    }

    bool hasDefinitions(const QString& languageCode) const override {
        return primaryLanguage(languageCode) == u"en";
    }

    bool canOpen(const QString& languageCode) const override { return program(languageCode).has_value(); }

    bool open(const QString& term, const QString& languageCode) override {
        // Searched again rather than remembered from canOpen(), so a program removed in between
        // gives false here.
        const std::optional<Program> found = program(languageCode);
        const QString word = sanitizedTerm(term);
        if (!found || word.isEmpty())
            return false;
        const QStringList arguments = found->known ? found->known->arguments(word) : QStringList();
        if (options_.launcher)
            return options_.launcher(found->path, arguments);
        return QProcess::startDetached(found->path, arguments);
    }

private:
    // Looked up on each use: a dictionary installed while Kavio runs counts.
    std::optional<Program> program(const QString& languageCode) const {
        const QString language = primaryLanguage(languageCode);
        // An earlier folder beats a later one, so the order of applicationFolders is an order of
        // preference.
        for (const QString& folder : options_.applicationFolders) {
            QStringList files;
            QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
            // QDirIterator promises no order; sorting keeps the choice within a folder the same
            // from run to run.
            files.sort();
            for (const QString& file : files) {
                const QString path = desktopEntryProgram(file, options_.programFolders);
                if (path.isEmpty())
                    continue;
                const Program p{path, knownProgram(path)};
                if (p.serves(language))
                    return p;
            }
        }
        // Reached when no desktop entry fits, for example when a program is on PATH but has no
        // entry in the Dictionary category.
        for (const KnownProgram& known : kKnownPrograms) {
            const QString path = QStandardPaths::findExecutable(QLatin1String(known.name), options_.programFolders);
            if (path.isEmpty())
                continue;
            const Program p{path, &known};
            if (p.serves(language))
                return p;
        }
        return std::nullopt;
    }

    MachineDictionaryOptions options_;
};

// Atomic because lookups may run off the main thread. The pointer is not owned: whoever installs a
// dictionary keeps it alive until it is replaced.
std::atomic<SystemDictionary*>& installed() {
    static std::atomic<SystemDictionary*> dictionary{nullptr};
    return dictionary;
}

}  // namespace

// Controls are removed rather than replaced by spaces, so a term broken over two lines is joined
// into one word.
QString SystemDictionary::sanitizedTerm(const QString& term) {
    QString t = term.trimmed();
    // Line breaks and other controls are no part of a word.
    t.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    while (t.startsWith(u'-'))
        t.remove(0, 1);
    t = t.trimmed();
    if (t.size() > kMaximumTermLength)
        t.truncate(kMaximumTermLength);
    return t;
}

// The headword is the cleaned term, and the part of speech stays at its unknown default.
QList<DictionaryEntry> SystemDictionary::entries(const QString& term, const QString& languageCode) const {
    const QStringList senses = definitions(term, languageCode);
    if (senses.isEmpty())
        return {};
    return {DictionaryEntry{sanitizedTerm(term), senses}};
}

SystemDictionary& SystemDictionary::shared() {
    if (SystemDictionary* dictionary = installed().load())
        return *dictionary;
    // Built on the first call that finds no installed dictionary; C++ makes this initialisation
    // thread-safe.
    static const std::unique_ptr<SystemDictionary> machine = makeMachineDictionary();
    return *machine;
}

void SystemDictionary::setShared(SystemDictionary* dictionary) {
    installed().store(dictionary);
}

std::unique_ptr<SystemDictionary> makeMachineDictionary(MachineDictionaryOptions options) {
    return std::make_unique<MachineDictionary>(std::move(options));
}

}  // namespace corvanel
