// Words, lemmas and readings from the real libraries (ICU, MeCab with
// IPADIC, CLD2, Hunspell, WordNet), stored as tokens of a real store.
#include "learning/LearningStore.h"
#include "learning/LearningTestSupport.h"
#include "learning/Tokenizer.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/text/HunspellStemmer.h"
#include "platform/text/SystemTextAnalyzer.h"
#include "platform/text/WordNetMorphy.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every test gets its own database in a temporary folder. The member order matters: the store's
// path comes from dir and LearningStore works on the stack's context, so they are built in that
// order and torn down in reverse, with the folder removed last.
class TokenizerTest : public ::testing::Test {
protected:
    ModelContext& context() { return stack.persistentContainer().viewContext(); }
    // Goes the whole way round: inserts a row for the text, runs the tokenizer task to its end,
    // then reads the tokens back in order through the store. Repeated calls in one test add
    // further rows to the same track.
    std::vector<std::shared_ptr<LearningToken>> tokenize(const QString& text, std::optional<QString> language) {
        auto row = store.insertSegment(track, 0, 0, 1, text, std::nullopt, std::nullopt);
        const int count = runTask(Tokenizer::tokenize(row.get(), language, &store));
        auto tokens = store.sortedTokens(*row);
        // The count the task reports has to match what was stored. EXPECT rather than ASSERT,
        // because a gtest ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(int(tokens.size()), count);
        return tokens;
    }
    QTemporaryDir dir;
    StoreStack stack{dir.path() + u"/CorvanelModel.sqlite"_s};
    LearningStore store{&context()};
    QUuid track = QUuid::createUuid();
};

// Gives the lemma of the first word with this text. A word that was never cut out returns a marker
// string instead of nullopt, so a case that expects no lemma can't pass merely because the token
// is absent.
std::optional<QString> lemmaOf(const QList<AnalyzedWord>& words, const QString& text) {
    for (const AnalyzedWord& w : words)
        if (w.text == text)
            return w.lemma;
    return u"<no token "_s + text + u'>';
}

}  // namespace

TEST_F(TokenizerTest, WordsAndReadings) {
    auto tokens = tokenize(u"Hello, world."_s, std::nullopt);
    // ASSERT, since the loop below indexes four tokens and must not run on a shorter list.
    ASSERT_EQ(tokens.size(), 4u);
    const QStringList texts{u"Hello"_s, u","_s, u"world"_s, u"."_s};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tokens[i]->text(), texts[i]);
        EXPECT_EQ(tokens[i]->order(), i);
        EXPECT_TRUE(tokens[i]->reading().isEmpty());
    }
    EXPECT_TRUE(tokens[1]->lemma().isEmpty());

    auto ja = tokenize(u"私は寿司を食べました"_s, u"ja-JP"_s);
    ASSERT_GE(ja.size(), 5u);
    EXPECT_EQ(ja[0]->text(), u"私"_s);
    EXPECT_EQ(ja[0]->reading(), u"watashi"_s);
    EXPECT_FALSE(ja[2]->reading().isEmpty());  // 寿司
    // The same sentence tagged with an underscore instead of a hyphen is stored without readings.
    for (const auto& token : tokenize(u"私は寿司を食べました"_s, u"ja_JP"_s))
        EXPECT_TRUE(token->reading().isEmpty()) << token->text().toStdString();
    // With no language given, a reading on the first token shows that Japanese was detected from
    // the text.
    auto detected = tokenize(u"これはペンです"_s, std::nullopt);
    ASSERT_FALSE(detected.empty());
    EXPECT_FALSE(detected[0]->reading().isEmpty());
    // Line breaks and ideographic spaces are not words.
    EXPECT_EQ(tokenize(u"one\n\u3000two\r\n"_s, u"en"_s).size(), 2u);
    EXPECT_TRUE(tokenize(QString(), u"en"_s).empty());
}

// Punctuation and symbols are stored with the words but are no word to look
// up; anything with a letter or a figure is.
TEST(TokenizerWords, PunctuationOnlyTokensTable) {
    // The function needs at least one mark to say true: a null string and a lone space give false,
    // so false alone doesn't mean there is a word. Spaces around a mark don't count, and a single
    // letter is enough to make "-ish" a word.
    const struct {
        QString text;
        bool punctuationOnly;
    } cases[] = {
        {u"."_s, true},          {u","_s, true},         {u"!?"_s, true},       {u"…"_s, true},
        {u"—"_s, true},          {u"«"_s, true},         {u"「"_s, true},       {u"。"_s, true},
        {u"¿"_s, true},          {u"♪"_s, true},         {u"$"_s, true},        {u"🎵"_s, true},
        {u" . "_s, true},        {u"Hello"_s, false},    {u"don't"_s, false},   {u"e.g."_s, false},
        {u"42"_s, false},        {u"٣"_s, false},        {u"寿司"_s, false},    {u"كتاب"_s, false},
        {u"ß"_s, false},         {u"-ish"_s, false},     {QString(), false},    {u" "_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokenizer::isPunctuationOnly(c.text), c.punctuationOnly) << c.text.toStdString();
}

TEST_F(TokenizerTest, LemmasAndReadingsTable) {
    const SystemTextAnalyzer analyzer;
    struct Case {
        QString text, language, word;
        std::optional<QString> lemma;
    };
    // A nullopt lemma still requires the word to be found as a token, because of the marker from
    // lemmaOf.
    const QList<Case> cases{
        {u"She was running home."_s, u"en"_s, u"running"_s, u"run"_s},
        {u"Three mice went out."_s, u"en"_s, u"mice"_s, u"mouse"_s},
        {u"Three mice went out."_s, u"en"_s, u"went"_s, u"go"_s},
        {u"Die Häuser sind alt."_s, u"de"_s, u"Häuser"_s, u"Haus"_s},
        {u"Il est allé au marché."_s, u"fr"_s, u"allé"_s, u"aller"_s},
        {u"밥을 먹었다"_s, u"ko"_s, u"먹었다"_s, u"먹다"_s},
        {u"食べ"_s, u"ja"_s, u"食べ"_s, u"食べる"_s},
        {u"我们 喜欢 音乐"_s, u"zh"_s, u"喜欢"_s, std::nullopt},
        {u"It costs 42 dollars."_s, u"en"_s, u"42"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lemmaOf(analyzer.analyze(c.text, c.language), c.word), c.lemma) << c.word.toStdString();
    // The small ァ joins the kana before it: ヴァ is va, then i, o, ri, n.
    EXPECT_EQ(Tokenizer::latinReading(u"ヴァイオリン"_s, u"ja"_s), u"vaiorin"_s);
    // A small っ normally doubles the next consonant; at the end there is none, so it adds nothing.
    EXPECT_EQ(Tokenizer::latinReading(u"あっ"_s, u"ja"_s), u"a"_s);
    EXPECT_EQ(Tokenizer::latinReading(u"ねこ"_s, u"en"_s), std::nullopt);
    EXPECT_EQ(analyzer.resolveLanguage(u"안녕하세요"_s, std::nullopt), u"ko"_s);
    EXPECT_EQ(analyzer.resolveLanguage(u"Das ist ein ganz normaler deutscher Satz über Häuser."_s, std::nullopt),
              u"de"_s);
    // A given language is cut to its base code, region dropped.
    EXPECT_EQ(analyzer.resolveLanguage(u"x"_s, u"pt-BR"_s), u"pt"_s);
}

// Each way morphy finds a base form (exception lists, suffix rules, "-ful",
// hyphenated words), and words it has none for, which skip its files.
TEST_F(TokenizerTest, WordNetBaseFormsTable) {
    // "spoonsful" loses "ful", "spoons" becomes "spoon", and "ful" goes back on. "Fastest" shows
    // that capitals don't matter. "abacus" ends in s, yet "abacu" is no word, so it has no other
    // base; "table" and "quickly" are base forms already.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {u"better"_s, u"good"_s},          {u"geese"_s, u"goose"_s},      {u"men"_s, u"man"_s},
        {u"spoonsful"_s, u"spoonful"_s},   {u"happiest"_s, u"happy"_s},   {u"Fastest"_s, u"fast"_s},
        {u"walked"_s, u"walk"_s},          {u"boxes"_s, u"box"_s},        {u"aardwolves"_s, u"aardwolf"_s},
        {u"mothers-in-law"_s, u"mother-in-law"_s},
        {u"table"_s, std::nullopt},        {u"abacus"_s, std::nullopt},   {u"quickly"_s, std::nullopt},
    };
    for (const auto& [word, base] : cases)
        EXPECT_EQ(wordNetBaseForm(word), base) << word.toStdString();
}

TEST_F(TokenizerTest, MissingDictionariesGiveNoLemma) {
    QTemporaryDir empty;
    // The search path is static, so it affects every analyzer in the process, not just the one
    // made below.
    HunspellStemmer::setSearchPaths({empty.path()});
    const SystemTextAnalyzer analyzer;
    EXPECT_EQ(lemmaOf(analyzer.analyze(u"Die Häuser"_s, u"de"_s), u"Häuser"_s), std::nullopt);
    // The same analyzer must now find the lemma, so a failed lookup may not be remembered across a
    // path change. Later tests in this process also run with this path.
    HunspellStemmer::setSearchPaths({u"/usr/share/hunspell"_s});
    EXPECT_EQ(lemmaOf(analyzer.analyze(u"Die Häuser"_s, u"de"_s), u"Häuser"_s), u"Haus"_s);
}

TEST_F(TokenizerTest, HostileTexts) {
    const SystemTextAnalyzer analyzer;
    QString big;
    while (big.size() < 1024 * 1024)
        big += u"lorem ipsum dolor sit amet, "_s;
    const auto words = analyzer.analyze(big, u"en"_s);
    // The phrase has 28 characters and five words, so a megabyte takes 37450 copies, or 187250
    // words before commas are counted. The bound leaves room but catches text that is cut off
    // early.
    EXPECT_GT(words.size(), 150000);
    for (const AnalyzedWord& w : words.mid(0, 1000))
        EXPECT_FALSE(w.text.trimmed().isEmpty());
    const QString longWord = QString(10000, u'a');
    // A run of 10000 letters without a break has to stay one token.
    ASSERT_EQ(analyzer.analyze(longWord, u"en"_s).size(), 1);
    EXPECT_FALSE(analyzer.analyze(longWord, u"de"_s).front().lemma);
    EXPECT_FALSE(analyzer.analyze(QString(200000, u'\u3042'), u"ja"_s).isEmpty());
    // The _s literal carries its length, so the embedded null doesn't end the string and the
    // Hebrew after it is analyzed too.
    const QString controls = u"a\u0001b\u0000c\u200Fשלום עולם\u202E"_s;
    for (const QString& language : {u"en"_s, u"he"_s, u"ja"_s})
        EXPECT_FALSE(analyzer.analyze(controls, language).isEmpty());
    // Unpaired surrogates are invalid UTF-16. An empty result passes; more words than code units
    // doesn't.
    EXPECT_FALSE(analyzer.analyze(QString(100000, u'\xD800'), std::nullopt).size() > 100000);
}
