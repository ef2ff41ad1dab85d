// This computer's dictionaries: WordNet's English glosses read from the real
// WordNet files, and dictionary programs found through real desktop entries
// and program folders made by the test, started as real processes.
#include "platform/desktop/SystemDictionary.h"

#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace corvanel::test {

namespace {

// Gives each test a temporary folder with its own applications and bin folders. A test fills them
// with entry() and program(), gets a dictionary that looks there from machine(), and reads with
// handed() what a started program received. Programs and entries may also be added after machine()
// was called.
class SystemDictionaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test starts without its
        // folders.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(apps()));
        ASSERT_TRUE(QDir().mkpath(bin()));
    }
    QString apps() const { return dir.filePath(u"applications"_s); }
    QString bin() const { return dir.filePath(u"bin"_s); }
    QString record() const { return dir.filePath(u"handed.txt"_s); }

    // A program that writes the arguments it was given, one a line.
    void program(const QString& name) {
        QFile f(bin() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes under a .tmp name and renames it when done, because handed() reads as
        // soon as the record exists and could otherwise see half of it. The quoted "$@" keeps an
        // argument with blanks in one piece, on one line.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record().toUtf8() +
                ".tmp\"\nmv \"" + record().toUtf8() + ".tmp\" \"" + record().toUtf8() + "\"\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    void entry(const QString& file, const QString& body) {
        QFile f(apps() + u'/' + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
    }
    // Both folder lists are overwritten whatever the caller passed, so a test sets only the other
    // options, such as the launcher. The options are taken by value and the caller's own stay as
    // they were.
    std::unique_ptr<SystemDictionary> machine(MachineDictionaryOptions options = {}) {
        options.applicationFolders = {apps()};
        options.programFolders = {bin()};
        return makeMachineDictionary(std::move(options));
    }
    // Waits in the event loop, since the program runs as a process of its own, and returns one
    // string for each argument. Empty strings are dropped along with the one after the last
    // newline, so an empty argument would not show, and one holding a newline would come back as
    // two.
    QStringList handed() {
        EXPECT_TRUE(runEventsUntil([&] { return QFile::exists(record()); }));
        QFile f(record());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }

    QTemporaryDir dir;
};

}  // namespace

// Blanks, capitals, the plural and the tags en-GB and en_US all lead to the same first gloss, so
// both term and language are normalised before the lookup. The language decides, not the word:
// "river" asked for as German finds nothing. The fixture redirects only programs and entries; the
// glosses come from where the dictionary finds WordNet by default.
TEST_F(SystemDictionaryTest, WordNetDefinesEnglishWordsOnly) {
    const auto dictionary = machine();
    struct Case {
        QString term;
        QString language;
        QString firstDefinition;  // empty: none
    } cases[] = {
        {u"river"_s, u"en"_s, u"a large natural stream of water (larger than a creek)"_s},
        {u"  River\n"_s, u"en-GB"_s, u"a large natural stream of water (larger than a creek)"_s},
        {u"rivers"_s, u"en_US"_s, u"a large natural stream of water (larger than a creek)"_s},
        {u"river"_s, u"de"_s, QString()},
        {u"Fluss"_s, u"de-DE"_s, QString()},
        {u"qzxvbnq"_s, u"en"_s, QString()},
        {u"\u5DDD"_s, u"en"_s, QString()},
        {u""_s, u"en"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.term + u' ' + c.language).toStdString());
        const QStringList found = dictionary->definitions(c.term, c.language);
        if (c.firstDefinition.isEmpty()) {
            EXPECT_TRUE(found.isEmpty()) << found.join(u" | "_s).toStdString();
        } else {
            ASSERT_FALSE(found.isEmpty());
            EXPECT_EQ(found.front(), c.firstDefinition);
            EXPECT_LE(found.size(), 8);
            // A WordNet gloss can carry quoted examples after the definition and a bracketed note
            // before it. Neither may remain, while brackets further inside, as in "(larger than a
            // creek)", stay.
            for (const QString& d : found)
                EXPECT_FALSE(d.contains(u'"') || d.startsWith(u'(')) << d.toStdString();
        }
    }
    EXPECT_TRUE(dictionary->hasDefinitions(u"en"_s));
    EXPECT_FALSE(dictionary->hasDefinitions(u"ja"_s));
    // "run" has more senses than are listed; "ran" is found by its base form.
    EXPECT_EQ(dictionary->definitions(u"run"_s, u"en"_s).size(), 8);
    // A verb sense comes first here, although "run" itself lists its noun before its verb: the
    // past form belongs to the verb.
    const QStringList ran = dictionary->definitions(u"ran"_s, u"en"_s);
    ASSERT_FALSE(ran.isEmpty());
    EXPECT_EQ(ran.front(), u"move fast by using one's feet, with one foot off the ground at any given time"_s);
}

// A word shows every part of speech it has, each under its own heading, and
// the senses a headword may show are shared among its parts: "set" has
// thirteen noun senses, and its verbs and adjectives still show.
TEST_F(SystemDictionaryTest, EveryPartOfSpeechOfAWordShows) {
    using P = PartOfSpeech;
    const auto dictionary = machine();
    // The order is part of the check. Within a headword it is noun, verb, adjective, adverb;
    // across headwords the base forms come before the word as typed, so "better" gives good, then
    // well, then better.
    const struct {
        QString word;
        QList<QPair<QString, P>> shown;  // headword and part, in order
        QString verbSense;               // a sense of a verb that must show
    } cases[] = {
        {u"set"_s, {{u"set"_s, P::noun}, {u"set"_s, P::verb}, {u"set"_s, P::adjective}},
         u"put into a certain place or abstract location"_s},
        {u"run"_s, {{u"run"_s, P::noun}, {u"run"_s, P::verb}},
         u"move fast by using one's feet, with one foot off the ground at any given time"_s},
        {u"light"_s, {{u"light"_s, P::noun}, {u"light"_s, P::verb}, {u"light"_s, P::adjective}, {u"light"_s, P::adverb}},
         u"make lighter or brighter"_s},
        {u"fast"_s, {{u"fast"_s, P::noun}, {u"fast"_s, P::verb}, {u"fast"_s, P::adjective}, {u"fast"_s, P::adverb}},
         u"abstain from certain foods, as for religious or medical reasons"_s},
        {u"like"_s, {{u"like"_s, P::noun}, {u"like"_s, P::verb}, {u"like"_s, P::adjective}},
         u"find enjoyable or agreeable"_s},
        {u"leaves"_s, {{u"leaf"_s, P::noun}, {u"leave"_s, P::noun}, {u"leave"_s, P::verb}}, u"go away from a place"_s},
        {u"better"_s,
         {{u"good"_s, P::adjective},
          {u"well"_s, P::adjective},
          {u"well"_s, P::adverb},
          {u"better"_s, P::noun},
          {u"better"_s, P::verb},
          {u"better"_s, P::adjective},
          {u"better"_s, P::adverb}},
         u"to make better"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        const QList<DictionaryEntry> entries = dictionary->entries(c.word, u"en"_s);
        QList<QPair<QString, P>> shown;
        QHash<QString, int> perHeadword;
        QStringList senses;
        for (const DictionaryEntry& entry : entries) {
            shown.append({entry.headword, entry.partOfSpeech});
            EXPECT_FALSE(entry.senses.isEmpty());
            perHeadword[entry.headword] += int(entry.senses.size());
            senses << entry.senses;
        }
        EXPECT_EQ(shown, c.shown);
        // The limit of 8 holds for a headword over all its parts, not for a whole lookup: "better"
        // leads to three headwords and may show up to 24 senses.
        for (auto it = perHeadword.cbegin(); it != perHeadword.cend(); ++it)
            EXPECT_LE(it.value(), 8) << it.key().toStdString();
        EXPECT_TRUE(senses.contains(c.verbSense)) << senses.join(u" | "_s).toStdString();
        // A set drops duplicates, so equal sizes mean that no sense is listed twice, not even
        // under two headwords.
        EXPECT_EQ(QSet<QString>(senses.begin(), senses.end()).size(), senses.size());
        // The flat list is the same senses in the same order.
        EXPECT_EQ(dictionary->definitions(c.word, u"en"_s), senses);
    }
}

TEST_F(SystemDictionaryTest, NoProgramNoOpening) {
    int launches = 0;
    MachineDictionaryOptions options;
    // Reports success and counts, so an unwanted launch would show both in the result of open()
    // and in the count. It refers to the local counter, which must outlive the dictionary.
    options.launcher = [&](const QString&, const QStringList&) { return ++launches > 0; };
    // A hidden entry, another kind of program, and one whose program is missing.
    entry(u"hidden.desktop"_s, u"[Desktop Entry]\nType=Application\nExec=sh\nCategories=Dictionary;\nHidden=true\n"_s);
    entry(u"editor.desktop"_s, u"[Desktop Entry]\nType=Application\nExec=sh\nCategories=Office;TextEditor;\n"_s);
    entry(u"gone.desktop"_s, u"[Desktop Entry]\nType=Application\nExec=nowhere-dict %u\nCategories=Dictionary;\n"_s);
    const auto dictionary = machine(options);
    for (const QString& language : {u"en"_s, u"de"_s, u"ar"_s}) {
        EXPECT_FALSE(dictionary->canOpen(language));
        EXPECT_FALSE(dictionary->open(u"word"_s, language));
    }
    EXPECT_EQ(launches, 0);
}

// No launcher is set, so a real process starts. The %u of the Exec line is replaced by the bare
// word, not by a URL.
TEST_F(SystemDictionaryTest, ADesktopEntryOpensItsProgramWithTheWord) {
    program(u"goldendict"_s);
    entry(u"org.goldendict.desktop"_s,
          u"[Desktop Entry]\nName=GoldenDict\nType=Application\nExec=goldendict %u\nCategories=Office;Dictionary;\n"_s);
    const auto dictionary = machine();
    ASSERT_TRUE(dictionary->canOpen(u"de"_s));
    // ASSERT, because handed() would otherwise wait for a record that never comes.
    ASSERT_TRUE(dictionary->open(u"Fluss"_s, u"de"_s));
    EXPECT_EQ(handed(), QStringList{u"Fluss"_s});
}

TEST_F(SystemDictionaryTest, ProgramsOnThePathAndTheLanguagesTheyServe) {
    QList<QStringList> seen;
    MachineDictionaryOptions options;
    options.launcher = [&](const QString& path, const QStringList& arguments) {
        // Only the file name is kept, since the folder in front of it is a temporary one that
        // differs from run to run.
        seen.append(QStringList{QFileInfo(path).fileName()} + arguments);
        return true;
    };
    // An English-only one: no other language opens it.
    program(u"artha"_s);
    auto dictionary = machine(options);
    EXPECT_TRUE(dictionary->open(u"river"_s, u"en"_s));
    EXPECT_FALSE(dictionary->canOpen(u"de"_s));
    // Another that takes every language and the word as an option.
    program(u"gnome-dictionary"_s);
    // The dictionary was made before this program existed and has already answered that it cannot
    // open German, so programs must be looked up again and not remembered.
    EXPECT_TRUE(dictionary->open(u"Fluss"_s, u"de"_s));
    // A dictionary known only by its entry is started without the word.
    entry(u"my.desktop"_s, u"[Desktop Entry]\nType=Application\nExec="_s + bin() + u"/mydict\nCategories=Dictionary;\n"_s);
    program(u"mydict"_s);
    // gnome-dictionary is still there and takes any language, yet the program with a desktop entry
    // is started. Its Exec line has no field code, so no argument is passed.
    EXPECT_TRUE(dictionary->open(u"\u0646\u0647\u0631"_s, u"ar"_s));
    EXPECT_EQ(seen, (QList<QStringList>{{u"artha"_s}, {u"gnome-dictionary"_s, u"--look-up=Fluss"_s}, {u"mydict"_s}}));
}

TEST_F(SystemDictionaryTest, TermsGoAsOneArgumentWithoutAShell) {
    QStringList seen;
    MachineDictionaryOptions options;
    options.launcher = [&](const QString& path, const QStringList& arguments) {
        seen = QStringList{QFileInfo(path).fileName()} + arguments;
        return true;
    };
    program(u"goldendict"_s);
    const auto dictionary = machine(options);
    // Shell characters and blanks inside a term pass unchanged, as a single argument. Blanks at
    // the ends are trimmed, leading dashes are dropped so that the program does not take the word
    // for an option, and 2000 characters are cut to 1024.
    struct Case {
        QString term;
        QString handed;
    } cases[] = {{u"a/b?c d"_s, u"a/b?c d"_s},
                 {u"--help"_s, u"help"_s},
                 {u"  \u65E5\u672C\u8A9E\n"_s, u"\u65E5\u672C\u8A9E"_s},
                 {u"$(rm -rf x); `y`"_s, u"$(rm -rf x); `y`"_s},
                 {QString(2000, u'x'), QString(1024, u'x')}};
    for (const Case& c : cases) {
        EXPECT_TRUE(dictionary->open(c.term, u"ja"_s));
        EXPECT_EQ(seen, (QStringList{u"goldendict"_s, c.handed}));
    }
    // Cleared so that a launcher that is not called can be told from what the last case left.
    seen.clear();
    // Trimming leaves a lone dash and dropping it leaves nothing, so there is no word to open.
    EXPECT_FALSE(dictionary->open(u" - "_s, u"ja"_s));
    EXPECT_TRUE(seen.isEmpty());
}

}  // namespace corvanel::test
