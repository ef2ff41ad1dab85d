// The feed reader on documents as careful and as careless servers send them.

#include "platform/text/IcuRegex.h"
#include "podcasts/FeedDocumentRepair.h"
#include "podcasts/PodcastDate.h"
#include "podcasts/PodcastEpisodeOrder.h"
#include "podcasts/RSSParser.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Builds small RSS documents from byte strings and checks what the parser, the repair step before
// it, and the date, duration, text, ordering and file name helpers make of them. One helper wraps
// a channel body in a root with its namespaces, another wraps an item with an audio enclosure, and
// most tests run tables of such documents through the parser. The declaration written here
// matters: a document that has it and is otherwise sound must pass the repair unchanged. Where a
// damaged document is the point, a plain Qt reader serves as the measure of what is well formed.
QByteArray feed(const QByteArray& channelBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<channel>" +
           channelBody + "</channel></rss>";
}

// The default enclosure is what makes the item count as an episode, so a test about anything else
// can leave it out of its body. It is written after the body, which means that an item cut off
// inside its body has no enclosure yet.
QByteArray item(const QByteArray& body, const QByteArray& enclosure = "<enclosure url=\"https://a.example/e.mp3\" "
                                                                      "type=\"audio/mpeg\"/>") {
    return "<item>" + body + enclosure + "</item>";
}

// Built in UTC, so a parsed date with an offset is compared by the instant it names.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }

TEST(RSSParser, ChannelTitleAndImageRules) {
    // The two image cases differ only in order, which shows that the itunes image wins by rank and
    // not by coming last. In the last case the sole title sits inside the image block, and it is
    // expected as the channel's title; the address there is trimmed as well.
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> title;
        std::optional<QString> image;
    } cases[] = {
        {"itunes title wins", "<title>Plain</title><itunes:title>Tuned</itunes:title>", "Tuned", std::nullopt},
        {"empty itunes title falls back", "<itunes:title> </itunes:title><title>Plain</title>", "Plain", std::nullopt},
        {"itunes image beats block, after", "<image><url>https://a.example/b.png</url></image><itunes:image href=\"https://a.example/i.png\"/>",
         std::nullopt, "https://a.example/i.png"},
        {"itunes image beats block, before", "<itunes:image href=\"https://a.example/i.png\"/><image><url>https://a.example/b.png</url></image>",
         std::nullopt, "https://a.example/i.png"},
        {"block alone", "<image><url> https://a.example/b.png </url><title>Img</title></image>", "Img", "https://a.example/b.png"},
    };
    for (const Case& c : cases) {
        const PodcastChannel channel = RSSParser::parseDocument(feed(c.body));
        EXPECT_EQ(channel.title, c.title) << c.name;
        // A channel without an image must give no value at all, which is different from an empty
        // string.
        EXPECT_EQ(channel.imageURL, c.image) << c.name;
    }
}

TEST(RSSParser, EnclosureDecidesWhetherAnItemIsAnEpisode) {
    // A stated type decides, and the file extension counts only when there is no type. With
    // several enclosures the last one decides, but one with an empty address is ignored: audio
    // followed by an empty video enclosure is still an episode.
    struct Case {
        const char* name;
        QByteArray enclosures;
        bool episode;
    } cases[] = {
        {"audio type without extension", "<enclosure url=\"https://a.example/play?id=1\" type=\"audio/mpeg\"/>", true},
        {"video type", "<enclosure url=\"https://a.example/v.mp4\" type=\"video/mp4\"/>", false},
        {"no type, audio extension", "<enclosure url=\"https://a.example/a.m4a\"/>", true},
        {"no type, no extension", "<enclosure url=\"https://a.example/play\"/>", false},
        {"audio then video: last decides",
         "<enclosure url=\"https://a.example/a.mp3\" type=\"audio/mpeg\"/><enclosure url=\"https://a.example/v.mp4\" type=\"video/mp4\"/>",
         false},
        {"empty url does not override",
         "<enclosure url=\"https://a.example/a.mp3\" type=\"audio/mpeg\"/><enclosure url=\"\" type=\"video/mp4\"/>", true},
        {"no enclosure", "", false},
    };
    for (const Case& c : cases) {
        const PodcastChannel channel = RSSParser::parseDocument(feed(item("<title>T</title>", c.enclosures)));
        EXPECT_EQ(channel.episodes.size(), c.episode ? 1u : 0u) << c.name;
    }
}

TEST(RSSParser, ItemFieldsFollowTheirRules) {
    // The first item gives rival values for title and date. The second has a blank title, a blank
    // image address and no pubDate, so its fallbacks show. The third has a summary with tags but
    // no text, next to a description that does have text.
    const QByteArray body = feed(
        "<title>Show</title><itunes:image href=\"https://a.example/show.jpg\"/>" +
        item("<title>First</title><title>Second</title><guid> g-1 </guid><itunes:author>Ann</itunes:author>"
             "<category>News</category><category>Politics</category><itunes:keywords>a, b</itunes:keywords>"
             "<pubDate>Tue, 10 Jun 2025 04:00:00 +0000</pubDate><dc:date>2020-01-01</dc:date>"
             "<itunes:duration>1:02:03</itunes:duration><itunes:explicit>no</itunes:explicit>"
             "<itunes:episodeType>full</itunes:episodeType>"
             "<description><![CDATA[<p>Word&nbsp;<b>Two</b></p>]]></description>") +
        item("<title>  </title><itunes:image href=\"  \"/><dc:date>2024-05-06</dc:date>"
             "<itunes:summary>1 &amp;lt; 2</itunes:summary><description>ignored</description>") +
        item("<title>Tags only</title><itunes:summary><![CDATA[<p></p>]]></itunes:summary><description>not used</description>"));
    const PodcastChannel channel = RSSParser::parseDocument(body);
    // The lines below index the episodes, so a wrong count has to stop the test here.
    ASSERT_EQ(channel.episodes.size(), 3u);
    const PodcastEpisode& a = channel.episodes[0];
    EXPECT_EQ(a.title, "First");
    EXPECT_EQ(a.guid, "g-1");
    EXPECT_EQ(a.author, "Ann");
    // The itunes keywords come first and the categories are appended after them, although the
    // categories stand earlier in the document.
    EXPECT_EQ(a.keywords, "a, b, News, Politics");
    EXPECT_EQ(a.pubDateText, "Tue, 10 Jun 2025 04:00:00 +0000");
    // The pubDate element beats dc:date, which names a day in 2020 in the same item.
    EXPECT_EQ(a.pubDate, utc(2025, 6, 10, 4, 0));
    EXPECT_EQ(a.durationText, "1:02:03");
    EXPECT_EQ(a.explicit_, "no");
    EXPECT_EQ(a.episodeType, "full");
    EXPECT_EQ(a.summary, "Word Two");
    // The first item has no image of its own and takes the show's. The second reaches the same
    // result from an href made of blanks.
    EXPECT_EQ(a.imageURL, "https://a.example/show.jpg");
    const PodcastEpisode& b = channel.episodes[1];
    EXPECT_EQ(b.title, "Untitled");
    EXPECT_EQ(b.pubDateText, "2024-05-06");
    EXPECT_EQ(b.pubDate, utc(2024, 5, 6, 0, 0));
    // The text is decoded twice: the XML reader turns "&amp;lt;" into "&lt;", and the reduction to
    // plain text turns that into "<".
    EXPECT_EQ(b.summary, "1 < 2");
    EXPECT_EQ(b.imageURL, "https://a.example/show.jpg");
    // A summary that is present but reduces to nothing leaves the episode without one. The
    // description is not used in its place.
    EXPECT_EQ(channel.episodes[2].summary, std::nullopt);
}

TEST(RSSParser, PublicationDates) {
    // An offset is subtracted to reach UTC: 04:00 at +0200 is 02:00, and 23:30 at -0530 becomes
    // 05:00 on the next day. EST counts as five hours behind, so 04:00 is 09:00. Without a zone
    // the time is taken as UTC, and without a time it is midnight. An impossible day or the hour
    // 24 gives no date; it is not rolled over into the next one.
    struct Case {
        const char* text;
        std::optional<QDateTime> instant;
    } cases[] = {
        {"Tue, 10 Jun 2025 04:00:00 +0200", utc(2025, 6, 10, 2, 0)},
        {"10 Jun 2025 04:00 GMT", utc(2025, 6, 10, 4, 0)},
        {"2025-06-10T04:00:00.250Z", QDateTime(QDate(2025, 6, 10), QTime(4, 0, 0, 250), Qt::UTC)},
        {"2025-06-10T04:00:00-05:30", utc(2025, 6, 10, 9, 30)},
        {"2025-06-10 04:00:01", utc(2025, 6, 10, 4, 0, 1)},
        {"2025-06-10", utc(2025, 6, 10, 0, 0)},
        {"Wed, 5 Mar 2025 18:30", utc(2025, 3, 5, 18, 30)},
        {"Mon, 09 Jun 2025 23:30:00 -0530", utc(2025, 6, 10, 5, 0)},
        {"Tue, 10 Jun 2025 04:00:00 GMT", utc(2025, 6, 10, 4, 0)},
        {"Fri, 10 Jun 2025 04:00:00 +0000", utc(2025, 6, 10, 4, 0)},  // the date wins over the weekday
        {"10 Jun 2025 04:00:00 EST", utc(2025, 6, 10, 9, 0)},
        {"10 Jun 2025  04:00 GMT", utc(2025, 6, 10, 4, 0)},  // two blanks
        {"31 Jun 2025 04:00", std::nullopt},
        {"2025-06-10 24:00:00", std::nullopt},
        {"June 10, 2025", std::nullopt},
        {"2025-02-30", std::nullopt},
        {"", std::nullopt},
        {"nonsense", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsePodcastDate(QString::fromUtf8(c.text)), c.instant) << c.text;
}

TEST(RSSParser, DurationTexts) {
    // Parts that are empty or not numbers are dropped before the rest are counted from the right,
    // so "1::30" and "1:x:30" both read as 1:30, which is 90 seconds. Minutes may pass 59: "90:00"
    // is 5400. Texts such as "nan", "inf" and "1e400", which a number parser may take for a
    // double, must give nothing, as must a negative value or a fourth part.
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"3723", 3723}, {"12:30", 750}, {"1:02:03", 3723}, {"1::30", 90}, {"1:x:30", 90}, {"90:00", 5400},
        {"1:2:3:4", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"-5", std::nullopt}, {"1e400", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsePodcastDurationText(QString::fromUtf8(c.text)), c.seconds) << c.text;
}

TEST(RSSParser, PlainTextFromHTML) {
    EXPECT_EQ(plainTextFromHTML(QStringLiteral("<p>a<br/>b</p>")), "a b");
    // Entities are decoded once. The "&lt;" that appears when "&amp;" is decoded must stay as
    // text.
    EXPECT_EQ(plainTextFromHTML(QStringLiteral("x &amp;lt; y")), "x &lt; y");
    // Markup without text gives no value, not an empty string, so callers can test for a missing
    // summary in one way.
    EXPECT_EQ(plainTextFromHTML(QStringLiteral("<b></b>")), std::nullopt);
    EXPECT_EQ(plainTextFromHTML(std::nullopt), std::nullopt);
}

// The reduction's rules written as the regular expressions they are.
std::optional<QString> reducedByExpressions(const QString& text) {
    std::optional<QString> trimmed = trimmedNonEmptyString(text);
    if (!trimmed)
        return std::nullopt;
    // The expressions are static because the loop over the characters below calls this function
    // tens of thousands of times.
    static const IcuRegex lineBreak(QStringLiteral("<br\\s*/?>"), IcuRegex::CaseInsensitive);
    static const IcuRegex tag(QStringLiteral("<[^>]+>"));
    static const IcuRegex whiteSpace(QStringLiteral("\\s+"));
    QString s = *trimmed;
    // Breaks have to go before tags. In "<a <br> b>tail" the inner break becomes a newline, the
    // tag then runs from "<a" to "b>", and "tail" is left. With tags first, "<a <br>" would match
    // and "b>tail" would remain.
    s = lineBreak.replaceEach(s, [](const IcuRegex::Match&) { return QStringLiteral("\n"); });
    s = tag.replaceEach(s, [](const IcuRegex::Match&) { return QStringLiteral(" "); });
    // This runs after the tags are gone, so "&lt;b&gt;" ends as the visible text "<b>". The
    // ampersand comes last in the list; if it came first, "&amp;lt;" would be decoded twice and
    // end as "<".
    for (const auto& [from, to] : {std::pair{"&nbsp;", " "}, {"&#160;", " "}, {"&quot;", "\""}, {"&#39;", "'"},
                                   {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        s.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    // Collapsing white space after the entities also merges the blanks that &nbsp; left behind,
    // and turns the newlines from the breaks into blanks.
    s = whiteSpace.replaceEach(s, [](const IcuRegex::Match&) { return QStringLiteral(" "); });
    return trimmedNonEmptyString(s);
}

TEST(RSSParser, PlainTextFromHTMLFollowsItsExpressions) {
    // The expected results are computed, not written down, so the texts can be as awkward as
    // needed. Among them, "<<b>>" loses "<<b>" and keeps the last ">", "<>" is no tag because the
    // expression wants at least one character inside, and an unclosed "<b" stays as text.
    const QStringList cases{
        QStringLiteral("<p>One<BR>two<br / >three<bR  />four<br\t/>five</p>"),
        QStringLiteral("<a <br> b>tail"),
        QStringLiteral("<<b>> <> x < y > z <"),
        QStringLiteral("unclosed <b and <i"),
        QStringLiteral("&amp;lt; &amp;amp; &lt;b&gt; &quot;q&quot; &#39;s&apos; &nbsp;&#160;&nbsp"),
        QStringLiteral("&&amp;&lt&gt;; &#39 &am p;"),
        QStringLiteral("a\u00A0\u2003\u3000b\u200Bc\u0085d") + QChar(0x0B) + QStringLiteral("e") + QChar(0x1C) +
            QStringLiteral("f\u2028g"),
        QStringLiteral("<br\u2003/>x<br\u00A0>y<br\u200B>z"),
        QStringLiteral("\U0001F600 <b>\U0001F600</b>&lt;\U0001F600"),
        QStringLiteral("   \n\t  "),
        QStringLiteral("<p></p><br>"),
    };
    for (const QString& text : cases)
        EXPECT_EQ(plainTextFromHTML(text), reducedByExpressions(text)) << text.toStdString();
    // Every BMP character between two letters: white space is what the
    // expressions call white space.
    for (char32_t c = 1; c < 0x10000; ++c) {
        // Surrogates are halves of a pair and no characters by themselves.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text = QStringLiteral("a") + QChar(char16_t(c)) + QStringLiteral("b");
        // An assertion that stops at the first difference is used here because a systematic one
        // could otherwise print up to 63,487 failures.
        ASSERT_EQ(plainTextFromHTML(text), reducedByExpressions(text)) << std::hex << unsigned(c);
    }
}


// What Qt's reader alone makes of a document.
bool strictReaderAccepts(const QByteArray& data) {
    QXmlStreamReader reader(data);
    // Qt's atEnd() is also true once an error has occurred, so the loop ends on a broken document
    // and hasError() tells the two endings apart.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

TEST(RSSParser, WildFeedsGiveTheirEpisodes) {
    // The bytes C3 A9 are a correct UTF-8 "é". What breaks the XML is &nbsp; and &copy;, which no
    // DTD declares here, and the ampersand with no entity after it.
    const QByteArray episode = item("<title>Caf\xC3\xA9 &nbsp;&copy; Tom & Jerry</title>");
    // The byte E9 is "é" in both Latin-1 and windows-1252, but 93 and 94 are curly quotes only in
    // windows-1252; in Latin-1 they are control characters. The title therefore shows which table
    // was really used.
    QByteArray latin1Declared = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>Caf\xE9</title>" +
                                item("<title>Caf\xE9 \x93quoted\x94</title>") + "</channel></rss>";
    // With no encoding declared, XML is read as UTF-8, where E9 followed by "<" is an invalid
    // sequence.
    QByteArray latin1Undeclared = "<?xml version=\"1.0\"?><rss><channel><title>Caf\xE9</title>" +
                                  item("<title>Caf\xE9 \x93quoted\x94</title>") + "</channel></rss>";
    // The text inside still declares UTF-8, because it comes from feed(). The byte-order mark has
    // to win over that declaration.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16Feed = utf16(QString::fromUtf8(feed(item("<title>Wide</title>"))));
    // The flag marks documents that Qt's reader refuses by itself, which shows that the repair is
    // what saves them. In the last case the literal is split after \x01, since the B would
    // otherwise be read as another hexadecimal digit.
    struct Case {
        const char* name;
        QByteArray data;
        QString firstTitle;
        bool strictReaderFails;
    } cases[] = {
        {"blanks before the declaration", "\n\n   " + feed(item("<title>T</title>")), QStringLiteral("T"), true},
        {"undeclared entities and a bare ampersand", feed(episode), QStringLiteral("Café \u00A0© Tom & Jerry"), true},
        {"windows-1252 declared as Latin-1", latin1Declared, QStringLiteral("Café \u201Cquoted\u201D"), false},
        {"windows-1252 undeclared", latin1Undeclared, QStringLiteral("Café \u201Cquoted\u201D"), true},
        {"UTF-16 with byte-order mark", utf16Feed, QStringLiteral("Wide"), false},
        {"control characters", feed(item("<title>A\x01" "B</title>")), QStringLiteral("AB"), true},
    };
    for (const Case& c : cases) {
        if (c.strictReaderFails) {
            // A false flag asserts nothing: the strict reader may accept the document and still
            // give the wrong letters.
            EXPECT_FALSE(strictReaderAccepts(c.data)) << c.name;
        }
        const PodcastChannel channel = RSSParser::parseDocument(c.data);
        ASSERT_EQ(channel.episodes.size(), 1u) << c.name;
        EXPECT_EQ(channel.episodes[0].title, c.firstTitle) << c.name;
    }
    EXPECT_EQ(RSSParser::parseDocument(latin1Declared).title, QStringLiteral("Café"));
}

// Whatever came in, the reader gets UTF-8 that says it is UTF-8.
TEST(RSSParser, RepairedDocumentsAreUtf8AsDeclared) {
    // The bare E9 byte makes this body invalid as UTF-8, so a declaration that is missed or
    // misread would show in the titles.
    const QByteArray body = "<rss><channel><title>Caf\xE9</title>" + item("<title>Caf\xE9</title>") + "</channel></rss>";
    // Here the byte is part of an entity's name, both where it is declared and where it is used.
    // The two must be converted alike, or the reference no longer finds its declaration.
    const QByteArray entityBody = "<!DOCTYPE rss [<!ENTITY caf\xE9 \"Caf\xE9\">]><rss><channel><title>&caf\xE9;</title>" +
                                  item("<title>&caf\xE9; au lait</title>") + "</channel></rss>";
    // The first literal needs its length spelled out, 1 for the NUL plus 45 for the declaration,
    // because a C string would end at the NUL. In the second case a UTF-8 mark stands among
    // control bytes, yet the body is not UTF-8, so the mark must not settle the encoding.
    struct Case {
        const char* name;
        QByteArray data;
        QString channelTitle;
        QString episodeTitle;
    } cases[] = {
        {"NUL before a windows-1252 declaration",
         QByteArray("\0<?xml version=\"1.0\" encoding=\"windows-1252\"?>", 46) + body, QStringLiteral("Café"),
         QStringLiteral("Café")},
        {"control bytes and a mark before the declaration",
         "\x01\x1F\xEF\xBB\xBF\x02<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, QStringLiteral("Café"),
         QStringLiteral("Café")},
        {"declared entity with a windows-1252 name",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + entityBody, QStringLiteral("Café"),
         QStringLiteral("Café au lait")},
        {"declared entity with such a name, undeclared encoding", "<?xml version=\"1.0\"?>" + entityBody,
         QStringLiteral("Café"), QStringLiteral("Café au lait")},
    };
    for (const Case& c : cases) {
        const QByteArray repaired = repairFeedDocument(c.data);
        QStringDecoder utf8(QStringConverter::Utf8);
        utf8.decode(repaired);
        EXPECT_FALSE(utf8.hasError()) << c.name;
        // The new declaration has to be at the very first byte, which means that whatever stood
        // before the old one is dropped and the old encoding name is replaced.
        EXPECT_TRUE(repaired.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << c.name;
        EXPECT_TRUE(strictReaderAccepts(repaired)) << c.name << ": " << repaired.constData();
        // The parser gets the original bytes, not the repaired ones, so this checks that it does
        // the repair itself.
        const PodcastChannel channel = RSSParser::parseDocument(c.data);
        EXPECT_EQ(channel.title, c.channelTitle) << c.name;
        ASSERT_EQ(channel.episodes.size(), 1u) << c.name;
        EXPECT_EQ(channel.episodes[0].title, c.episodeTitle) << c.name;
    }
}

TEST(RSSParser, RepairLeavesGoodDocumentsAndMarkedSectionsAlone) {
    // Predefined entities and numeric references are already correct. Escaping their ampersands
    // again would show them to the reader as code.
    const QByteArray good = feed(item("<title>A &amp; B &#233; &#x41;</title>"));
    EXPECT_EQ(repairFeedDocument(good), good);
    // Inside CDATA and comments an ampersand is an ordinary character, so escaping it there would
    // change the text.
    const QByteArray cdata = feed(item("<description><![CDATA[a & b &nbsp;]]></description><!-- x & y -->"));
    EXPECT_EQ(repairFeedDocument(cdata), cdata);
    // The &nbsp; survives the repair and the XML reader, is turned into a blank by the reduction
    // to plain text, and is then trimmed off the end.
    EXPECT_EQ(RSSParser::parseDocument(cdata).episodes.at(0).summary, "a & b");
    // A reference that names no character is text.
    const QByteArray broken = feed(item("<title>x &#0; &#xZZ; &bogus; y</title>"));
    EXPECT_EQ(RSSParser::parseDocument(broken).episodes.at(0).title, "x &#0; &#xZZ; &bogus; y");
}

TEST(RSSParser, WellFormedFeedIsReadWithoutACopy) {
    const QByteArray good = feed(item("<title>A &amp; B &#233; caf\xC3\xA9</title><description><![CDATA[<p>x</p>]]>"
                                      "</description>"));
    const QByteArray repaired = repairFeedDocument(good);
    EXPECT_EQ(repaired, good);
    // Equal content could still be a copy. Equal addresses show that the result shares the buffer
    // of the input, which matters for feeds of many megabytes.
    EXPECT_EQ(repaired.constData(), good.constData());
    // Any change still makes a repaired copy.
    for (const QByteArray& changed : {" " + good, feed(item("<title>A & B</title>")),
                                      QByteArray("<?xml version='1.0'?>") + "<rss/>",
                                      feed(item("<title>caf\xE9</title>"))}) {
        const QByteArray out = repairFeedDocument(changed);
        EXPECT_NE(out, changed);
        EXPECT_TRUE(strictReaderAccepts(out)) << out.constData();
    }
}

TEST(RSSParser, BrokenDocumentsGiveWhatCameBeforeTheFault) {
    QByteArray whole = feed(item("<title>One</title>") + item("<title>Two</title>") + item("<title>Three</title>"));
    // Ten bytes keep "<title>Thr", so the third item has begun but has reached neither its closing
    // tag nor its enclosure.
    const QByteArray truncated = whole.left(whole.indexOf("<title>Three") + 10);
    const PodcastChannel cut = RSSParser::parseDocument(truncated);
    ASSERT_EQ(cut.episodes.size(), 2u);
    EXPECT_EQ(cut.episodes[1].title, "Two");

    // Each entity repeats the one before it ten times: a is 10 letters, b is 100, and f is
    // 1,000,000. The four references in the title would expand to 4,000,000 letters.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
        "<rss><channel>" + item("<title>&f;&f;&f;&f;</title>") + "</channel></rss>";
    const PodcastChannel bomb = RSSParser::parseDocument(laughs);
    // Giving no episode and giving a shortened title are both accepted. What is ruled out is the
    // full expansion.
    EXPECT_TRUE(bomb.episodes.empty() || bomb.episodes[0].title.size() < 1000000);

    QByteArray binary(4096, '\0');
    // The multiplier is odd, so the low byte runs through all 256 values before it repeats. The
    // noise is the same on every run.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) & 0xFF);
    EXPECT_TRUE(RSSParser::parseDocument(binary).episodes.empty());
    EXPECT_TRUE(RSSParser::parseDocument("<html><body>Not a feed</body></html>").episodes.empty());
}

// A document whose XML breaks before its end is marked cut, whatever the
// fault; a whole one is not, even with something stray after its last tag.
TEST(RSSParser, ADocumentThatBreaksBeforeItsEndIsMarkedCut) {
    const QByteArray whole = feed(item("<title>One</title>") + item("<title>Two</title>") + item("<title>Three</title>"));
    // The offset of the third item. Faults inserted here come after two complete episodes, which
    // is why those cases expect exactly two.
    const qsizetype third = whole.indexOf("<item><title>Three");
    // Twelve bytes past the third item's start is "<item><title", in the middle of a tag. The
    // insertions work on copies, so the shared document stays whole. Trailing words or a second
    // root come after the first root has closed, and so do not count as a cut.
    struct Case {
        const char* name;
        QByteArray document;
        bool cut;
        size_t episodes;
    } cases[] = {
        {"whole", whole, false, 3},
        {"something stray after the last tag", whole + "<!-- end --> trailing words", false, 3},
        {"ends inside the third item", whole.left(third + 12), true, 2},
        {"ends between two items", whole.left(third), true, 2},
        {"ends in the channel head", whole.left(whole.indexOf("<channel>") + 9), true, 0},
        {"a tag closed out of turn", QByteArray(whole).insert(third, "<b></i>"), true, 2},
        {"a stray less-than sign", QByteArray(whole).insert(third, "<<"), true, 2},
        {"an attribute without quotes", QByteArray(whole).insert(third, "<x a=1/>"), true, 2},
        {"a second root after the first", whole + "<rss/>", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PodcastChannel channel = RSSParser::parseDocument(c.document);
        EXPECT_EQ(channel.isCut, c.cut);
        EXPECT_EQ(channel.episodes.size(), c.episodes);
    }
}

TEST(RSSParser, TenMebibyteFeed) {
    QByteArray items;
    const QByteArray one = item("<title>Ep &amp; more</title><description><![CDATA[<p>" + QByteArray(3000, 'x') +
                                "</p>]]></description><pubDate>Tue, 10 Jun 2025 04:00:00 +0000</pubDate>");
    // The loop stops within 4096 bytes of ten mebibytes. One item is a little over 3000 bytes, so
    // the last one added cannot carry the list past that size.
    while (items.size() < 10 * 1024 * 1024 - 4096)
        items += one;
    const PodcastChannel channel = RSSParser::parseDocument(feed(items));
    // The list consists of whole copies of one item, so the division is exact and gives the number
    // of episodes.
    EXPECT_EQ(channel.episodes.size(), std::size_t(items.size() / one.size()));
}

TEST(RSSParser, EpisodeOrderAndFileNames) {
    const auto episode = [](const QString& title, std::optional<QDateTime> pubDate = std::nullopt) {
        PodcastEpisode e;
        e.title = title;
        e.pubDate = pubDate;
        return e;
    };
    const PodcastEpisode e2 = episode(QStringLiteral("Episode 2"));
    const PodcastEpisode e10 = episode(QStringLiteral("Episode 10"));
    const PodcastEpisode dated = episode(QStringLiteral("Z"), utc(2020, 1, 1, 0, 0));
    // The input is in exactly the reverse of the wanted order, so a sort that did nothing would
    // fail.
    std::vector<PodcastEpisode> episodes{e10, e2, dated};
    sortPodcastEpisodesNewestFirst(episodes);
    EXPECT_EQ(episodes[0].title, "Z");
    // Undated episodes follow the dated one and are ordered by the number in the title. Compared
    // letter by letter, "Episode 10" would come before "Episode 2".
    EXPECT_EQ(episodes[1].title, "Episode 2");
    EXPECT_EQ(episodes[2].title, "Episode 10");

    const QUrl audio(QStringLiteral("https://a.example/x.m4a"));
    // Characters that separate paths become hyphens. The last hyphen divides the title from the
    // part that follows it, which these checks leave open.
    EXPECT_TRUE(podcastEpisodeFileName(audio, QStringLiteral("a/b:c")).startsWith("a-b-c-"));
    // A leading dot would make the file hidden on Unix systems. It is replaced, like the control
    // character in the middle.
    EXPECT_TRUE(podcastEpisodeFileName(audio, QStringLiteral(".NET\x01show")).startsWith("-NET-show-"));
    // With neither an extension in the address nor a title, the name still ends in a usable audio
    // extension.
    EXPECT_TRUE(podcastEpisodeFileName(QUrl(QStringLiteral("https://a.example/x")), std::nullopt).endsWith(".mp3"));
    const QString longName = podcastEpisodeFileName(audio, QString(70, u'a'));
    EXPECT_TRUE(longName.startsWith(QString(50, u'a') + u'-'));
    // Fifty letters as the reader sees them: a flag is never cut in two.
    QString flags;
    // A flag is two code points, each a surrogate pair, so it takes four UTF-16 units. Sixty flags
    // are 240 units, and the fifty that may stay are the 200 compared below.
    for (int i = 0; i < 60; ++i)
        flags += QStringLiteral("\U0001F1EF\U0001F1F5");
    const QString flagName = podcastEpisodeFileName(audio, flags);
    EXPECT_TRUE(flagName.startsWith(flags.left(200) + u'-'));
}

}  // namespace
}  // namespace corvanel
