// Translations of stored rows through the AI router and a loopback endpoint.
#include "ai/AITestSupport.h"
#include "ai/AIResponseCache.h"
#include "learning/LearningStore.h"
#include "learning/Translator.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "learning/LearningTestSupport.h"
#include "support/AwaitTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <mutex>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The numbered lines of a translation request.
QStringList requestedLines(const QByteArray& body) {
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QJsonArray messages = request.value(u"messages"_s).toArray();
    // The list starts after the first blank line of the last message. Only the first ". " of a
    // line is cut, so "3. Go. Now" gives "Go. Now".
    const QString user = messages.last().toObject().value(u"content"_s).toString();
    QStringList lines;
    for (const QString& line : user.section(u"\n\n"_s, 1).split(u'\n'))
        lines << line.section(u". "_s, 1);
    return lines;
}

// Runs the translator against a loopback server that builds its reply from the request itself.
// `batches` keeps the line count of each request in order, which shows how rows were grouped and
// whether anything was sent at all.
class TranslatorTest : public AITest {
protected:
    void SetUp() override {
        AITest::SetUp();
        // The mode is a process-wide setting, so TearDown puts it to "auto" for the next test.
        SettingsManager::shared().setAiProviderMode(u"cloud"_s);
        // The cache is shared too; a reply left by an earlier test could otherwise stand in for a
        // request that `batches` should count.
        AIResponseCache::shared().clear();
        // Each line comes back as "de:<line>"; `answer` may change that.
        server.on(u"/v1/chat/completions"_s, [this](const RecordedRequest& request) {
            QStringList lines = requestedLines(request.body);
            {
                std::lock_guard lock(mutex);
                batches << int(lines.size());
            }
            QStringList out;
            for (const QString& line : lines)
                out << u"de:"_s + line;
            if (answer)
                out = answer(lines);
            QJsonArray translations;
            for (const QString& t : out)
                translations.append(t);
            const QString reply =
                QString::fromUtf8(QJsonDocument(QJsonObject{{u"translations"_s, translations}}).toJson());
            return sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{chatDelta(reply), sse("[DONE]")}));
        });
    }
    void TearDown() override {
        SettingsManager::shared().setAiProviderMode(u"auto"_s);
        AITest::TearDown();
    }
    // Row i has the text prefix+i and the span i to i+1, with no translation yet. The raw pointers
    // stay valid because `held` shares ownership. `held` grows with every call, so its indexes
    // match the returned ones only for the first. Saving here lets a later hasChanges() speak of
    // the translator's work alone.
    std::vector<LearningSegment*> rows(int count, const QString& prefix = u"line"_s) {
        std::vector<LearningSegment*> out;
        for (int i = 0; i < count; ++i) {
            held.push_back(store.insertSegment(track, i, i, i + 1, prefix + QString::number(i), std::nullopt,
                                               std::nullopt));
            out.push_back(held.back().get());
        }
        EXPECT_TRUE(store.save());
        return out;
    }

    // Members are destroyed in reverse order, so rows, store and stack are gone before the folder
    // with the database is removed.
    QTemporaryDir dir;
    StoreStack stack{dir.path() + u"/CorvanelModel.sqlite"_s};
    LearningStore store{&stack.persistentContainer().viewContext()};
    QUuid track = QUuid::createUuid();
    std::vector<std::shared_ptr<LearningSegment>> held;
    std::mutex mutex;
    QList<int> batches;
    std::function<QStringList(const QStringList&)> answer;
};

}  // namespace

TEST_F(TranslatorTest, BatchesOfTwentyWrittenAndSaved) {
    auto segments = rows(45);
    runVoid(Translator(20).translate(segments, u"en"_s, u"de"_s, &store));
    EXPECT_EQ(batches, (QList<int>{20, 20, 5}));
    for (LearningSegment* s : segments) {
        EXPECT_EQ(s->translation(), u"de:"_s + s->text());
        EXPECT_EQ(s->translationLanguageCode(), u"de"_s);
    }
    EXPECT_FALSE(stack.persistentContainer().viewContext().hasChanges());
    // Nothing left to send.
    runVoid(Translator(20).translate(segments, u"en"_s, u"de"_s, &store));
    // All 45 rows now have a non-blank "de" translation, so the second run sends nothing and the
    // count stays at three.
    EXPECT_EQ(batches.size(), 3);
}

TEST_F(TranslatorTest, WhatIsSentAgain) {
    struct Case {
        QString text, translation, code;
        bool expected;
    };
    // A row is sent when its text is not blank and it lacks a usable translation: none, a blank
    // one, or one under another code. Codes are compared exactly, so "DE" does not count as "de".
    const QList<Case> cases{
        {u"a"_s, QString(), QString(), true},       {u"a"_s, u"x"_s, u"fr"_s, true},
        {u"a"_s, u"x"_s, QString(), true},          {u"a"_s, u"x"_s, u"de"_s, false},
        {u"  "_s, QString(), QString(), false},     {u"a"_s, u"  "_s, u"de"_s, true},
        {u"a"_s, u"x"_s, u"DE"_s, true},
    };
    for (const Case& c : cases) {
        LearningSegment s;
        s.setText(c.text);
        s.setTranslation(c.translation);
        s.setTranslationLanguageCode(c.code);
        EXPECT_EQ(Translator::needsTranslation(s, u"de"_s), c.expected) << c.text.toStdString() << "/" << c.code.toStdString();
    }
}

TEST_F(TranslatorTest, CountMismatchFailsTheBatchAndKeepsEarlierOnes) {
    auto segments = rows(40);
    int calls = 0;
    answer = [&](const QStringList& lines) {
        QStringList out;
        for (const QString& line : lines)
            out << u"de:"_s + line;
        if (++calls == 2)
            out.removeLast();
        return out;
    };
    try {
        runVoid(Translator(20).translate(segments, u"en"_s, u"de"_s, &store));
        FAIL() << "no error";
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), u"Expected 20 subtitle translations, got 19."_s);
    }
    // Row 19 ends the first batch, which was saved before the second was refused; row 20 opens the
    // second. None of its 19 lines is written, as a short reply does not tell which line is
    // missing.
    EXPECT_EQ(segments[19]->translationLanguageCode(), u"de"_s);
    EXPECT_TRUE(segments[20]->translation().isEmpty());
    EXPECT_FALSE(stack.persistentContainer().viewContext().hasChanges());

    // The person reads it in the interface language.
    const struct {
        const char* language;
        const char* text;
    } cases[] = {
        {"de", "20 Untertitelübersetzungen erwartet, 19 erhalten."},
        {"ar", "كان من المتوقع 20 ترجمة لأسطر الترجمة النصية، لكن وصل 19."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        SettingsManager::shared().setAppLanguage(QString::fromLatin1(c.language));
        // The language in the prefix gives each round texts that were not sent before.
        auto more = rows(20, QString::fromLatin1(c.language) + u"-line"_s);
        // Starting from 1 makes the round's single request number two, the one that loses a line.
        calls = 1;
        try {
            runVoid(Translator(20).translate(more, u"en"_s, u"de"_s, &store));
            FAIL() << "no error";
        } catch (const AIError& e) {
            EXPECT_EQ(errorDescription(std::make_exception_ptr(e)), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(TranslatorTest, BlankTranslationStaysPendingAndBlankTextIsNeverSent) {
    auto segments = rows(3);
    segments[2]->setText(u"   "_s);
    answer = [](const QStringList& lines) {
        QStringList out;
        for (const QString& line : lines)
            out << (line == u"line1"_s ? u"  "_s : u"de:"_s + line);
        return out;
    };
    // The blank row is left out before the batch is formed, so two lines go out and two come back.
    // The counts agree and no error is raised, yet the blank answer for line1 is not stored.
    runVoid(Translator(20).translate(segments, u"en"_s, u"de"_s, &store));
    EXPECT_EQ(batches, QList<int>{2});
    EXPECT_EQ(segments[0]->translation(), u"de:line0"_s);
    EXPECT_TRUE(segments[1]->translation().isEmpty());
    EXPECT_TRUE(Translator::needsTranslation(*segments[1], u"de"_s));
    EXPECT_TRUE(segments[2]->translation().isEmpty());
}

TEST_F(TranslatorTest, ReplyForReplacedRowsIsDropped) {
    auto segments = rows(3);
    ModelContext& context = stack.persistentContainer().viewContext();
    // The rows are replaced while the request is out.
    answer = [&](const QStringList& lines) {
        QStringList out;
        for (const QString& line : lines)
            out << u"de:"_s + line;
        return out;
    };
    bool replaced = false;
    // The timer needs a running event loop, so it fires while runVoid waits for the translation.
    // `held` keeps the deleted row's object alive, so its raw pointer in `segments` can still be
    // used.
    QTimer::singleShot(0, [&] {
        context.deleteObject(held[1]);
        held[2]->setText(u"edited"_s);
        replaced = true;
    });
    runVoid(Translator(20).translate(segments, u"en"_s, u"de"_s, &store));
    ASSERT_TRUE(replaced);
    // Only the untouched row takes its line. The others were deleted or no longer hold the text
    // that was sent.
    EXPECT_EQ(segments[0]->translation(), u"de:line0"_s);
    EXPECT_TRUE(held[1]->translation().isEmpty());
    EXPECT_TRUE(held[2]->translation().isEmpty());
}

TEST_F(TranslatorTest, CancelledBeforeTheRequest) {
    auto segments = rows(2);
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(runVoid(Translator(20).translate(segments, u"en"_s, u"de"_s, &store, token)), CancellationError);
    EXPECT_TRUE(batches.isEmpty());
}
