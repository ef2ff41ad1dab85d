// Follow-up threads on disk, and the plain text of copied explanations.
#include "ai/Explanation.h"
#include "learning/ExplanationClipboardFormatter.h"
#include "learning/FollowUpThreadStore.h"
#include "platform/text/InlineMarkdown.h"
#include "platform/text/StableHashKey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs a follow-up thread store against a temporary folder, checking both the bytes on disk and
// what loading gives back, then checks how Markdown turns into plain text. Store tests either go
// through saveThread and loadThread or plant bytes with writeRaw, which goes around the store's
// own writing. The fixture's members build on each other in declaration order: the directory gives
// the folder path, and the store takes that path. The formatter tests share no state and need no
// fixture.
class FollowUpThreadStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Nothing below the temporary directory exists yet, so the first save has to create every
    // level of this path.
    QString folder = dir.path() + u"/a/b/FollowUpThreads"_s;
    FollowUpThreadStore store{folder};
    void writeRaw(const QString& key, const QByteArray& bytes) {
        // The store makes its folder on saving, and a test that plants a bad file has not saved
        // anything yet.
        QDir().mkpath(folder);
        QFile file(store.filePath(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

}  // namespace

TEST_F(FollowUpThreadStoreTest, SaveLoadReplaceRemove) {
    EXPECT_TRUE(store.loadThread(u"k"_s).isEmpty());
    // Loading a missing thread must leave the disk untouched.
    EXPECT_FALSE(QFileInfo::exists(folder));
    store.saveThread(u"k"_s, {{u"Why?"_s, u"Because."_s}});
    const QString path = folder + u'/' + stableHashKey(u"k"_s) + u".json"_s;
    EXPECT_EQ(store.filePath(u"k"_s), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exact bytes are compared, so new spacing or another key order fails here even if loading
    // would still accept it.
    EXPECT_EQ(file.readAll(), QByteArray(R"([{"question":"Why?","answer":"Because."}])"));
    EXPECT_EQ(store.loadThread(u"k"_s), (QList<PersistedFollowUpTurn>{{u"Why?"_s, u"Because."_s}}));
    store.saveThread(u"k"_s, {{u"1"_s, u"a"_s}, {u"2"_s, u"b"_s}});
    // A save replaces the whole thread: after turns 1 and 2, only turn 3 is left.
    store.saveThread(u"k"_s, {{u"3"_s, u"c"_s}});
    EXPECT_EQ(store.loadThread(u"k"_s), (QList<PersistedFollowUpTurn>{{u"3"_s, u"c"_s}}));
    EXPECT_TRUE(store.loadThread(u"other"_s).isEmpty());
    // Saving an empty thread removes its file but keeps the folder.
    store.saveThread(u"k"_s, {});
    EXPECT_FALSE(QFileInfo::exists(path));
    store.saveThread(u"never"_s, {});  // nothing to remove: fine
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(FollowUpThreadStoreTest, BadFilesReadAsEmptyThreads) {
    // In order: no JSON, a turn without an answer, an object in place of the array, a number as
    // question, 100001 nested brackets, and bytes that are not UTF-8.
    const QList<QByteArray> bad{"garbage", R"([{"question":"q"}])", R"({"question":"q","answer":"a"})",
                                R"([{"question":1,"answer":"a"}])", "[" + QByteArray(100000, '['),
                                "\xff\xfe[]"};
    for (const QByteArray& bytes : bad) {
        writeRaw(u"k"_s, bytes);
        EXPECT_TRUE(store.loadThread(u"k"_s).isEmpty()) << bytes.left(40).constData();
    }
    // Over 4 MB.
    QByteArray big = R"([{"question":")" + QByteArray(FollowUpThreadStore::kMaxFileBytes, 'x') + R"(","answer":"a"}])";
    // The JSON is well formed, so its size is the one reason for it to read as empty.
    writeRaw(u"k"_s, big);
    EXPECT_TRUE(store.loadThread(u"k"_s).isEmpty());
    // A folder where the file would be: empty, and saving leaves it alone.
    QFile::remove(store.filePath(u"d"_s));
    // mkpath turns the file's own path into a directory, which cannot be opened as a file.
    ASSERT_TRUE(QDir().mkpath(store.filePath(u"d"_s)));
    EXPECT_TRUE(store.loadThread(u"d"_s).isEmpty());
    store.saveThread(u"d"_s, {{u"q"_s, u"a"_s}});
    EXPECT_TRUE(QFileInfo(store.filePath(u"d"_s)).isDir());
    // An empty save normally removes what it finds at the path; a directory must survive that too.
    store.saveThread(u"d"_s, {});
    EXPECT_TRUE(QFileInfo(store.filePath(u"d"_s)).isDir());
}

TEST(ExplanationClipboardFormatter, PlainTextTable) {
    // Inline markers go while block markers, fences and HTML tags stay. A link keeps its label, an
    // image its alt text, and an escaped asterisk loses just its backslash.
    const QList<std::pair<QString, QString>> cases{
        {u"*a* **b** _c_ __d__"_s, u"a b c d"_s},
        {u"use `let x` here"_s, u"use let x here"_s},
        {u"see [the docs](https://example.com/x) now"_s, u"see the docs now"_s},
        {u"![alt text](img.png)"_s, u"alt text"_s},
        {u"<https://example.com>"_s, u"https://example.com"_s},
        {u"~~gone~~ kept"_s, u"gone kept"_s},
        {u"# Title **b**\n- one *x*\n- two"_s, u"# Title b\n- one x\n- two"_s},
        {u"para one\n\npara two"_s, u"para one\n\npara two"_s},
        {u"1. first\n2) second"_s, u"1. first\n2) second"_s},
        {u"***\n---\n> quoted *q*"_s, u"***\n---\n> quoted q"_s},
        {u"    indented `code`"_s, u"    indented code"_s},
        {u"a <b>bold</b> c"_s, u"a <b>bold</b> c"_s},
        {u"<div>block</div>"_s, u"<div>block</div>"_s},
        {u"\\*not\\* emphasis"_s, u"*not* emphasis"_s},
        {u"```\ncode\n```"_s, u"```\ncode\n```"_s},
        {u"[ref]: https://example.com"_s, u"[ref]: https://example.com"_s},
        {u"trailing  "_s, u"trailing  "_s},
        {u""_s, u""_s},
    };
    for (const auto& [markdown, plain] : cases)
        EXPECT_EQ(ExplanationClipboardFormatter::plainText(markdown), plain) << markdown.toStdString();
}

TEST(ExplanationClipboardFormatter, RunsCarryTheirStyle) {
    const QList<MarkdownRun> runs = inlineMarkdownRuns(u"  a **b** ~~c~~ `d`"_s);
    // The spaces between styled parts are runs of their own at 2 and 4, which puts bold, struck
    // and code at 1, 3 and 5.
    ASSERT_EQ(runs.size(), 6);
    EXPECT_EQ(runs[0], (MarkdownRun{u"  a "_s}));
    EXPECT_TRUE(runs[1].bold);
    EXPECT_TRUE(runs[3].struck);
    EXPECT_TRUE(runs[5].code);
}

TEST(ExplanationClipboardFormatter, HostileInputEndsQuickly) {
    for (const char* marker : {"*", "[", "_", "`", "<", "![", "~~", "**a"}) {
        // Unclosed markers in such numbers make a matcher that rescans the rest for each one take
        // quadratic time.
        const QString text = QString::fromLatin1(marker).repeated(100000);
        const QString plain = ExplanationClipboardFormatter::plainText(text);
        EXPECT_FALSE(plain.isEmpty()) << marker;
    }
}

TEST(ExplanationClipboardFormatter, ClipboardText) {
    EXPECT_EQ(ExplanationClipboardFormatter::clipboardText({u"**B**"_s, u"C"_s, {u"*K1*"_s, u"K2"_s}}),
              u"B\n\nC\n\nK1\nK2"_s);
    EXPECT_EQ(ExplanationClipboardFormatter::clipboardText({u"B"_s, QString(), {}}), u"B"_s);
    // An empty first part still leaves its blank line, whereas an empty second part or phrase list
    // adds nothing.
    EXPECT_EQ(ExplanationClipboardFormatter::clipboardText({QString(), u"C"_s, {}}), u"\n\nC"_s);
    EXPECT_EQ(ExplanationClipboardFormatter::clipboardText({u"B"_s, u"  "_s, {}}), u"B\n\n  "_s);
}
