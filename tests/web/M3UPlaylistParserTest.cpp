// Extended M3U playlists as the web serves them.

#include "web/M3UPlaylistParser.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

const QUrl kBase(QStringLiteral("https://lists.example/tv/all.m3u"));

M3UPlaylistParser::Result parse(const QByteArray& data) { return M3UPlaylistParser::parse(data, kBase); }

// Turns the parser's exception into a value that a table of cases can compare; nullopt means the
// data parsed. An exception of another type passes through and fails the test.
std::optional<M3UPlaylistParseError::Code> failure(const QByteArray& data) {
    try {
        parse(data);
    } catch (const M3UPlaylistParseError& e) {
        return e.code();
    }
    return std::nullopt;
}

TEST(M3UPlaylistParser, EntriesWithAttributesOptionsAndRelativeAddresses) {
    // Mixes a byte order mark, both kinds of line ending and keys in either case. The orphan
    // address has no #EXTINF before it and the last #EXTINF has no address after it, so neither
    // makes an entry, and neither is reported.
    const QByteArray text =
        "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"a\"\r\n"
        "#EXTINF:-1 TVG-ID=\"one.tv\" tvg-logo=\"https://img.example/1.png\" group-title=\"News, World\",One TV\r\n"
        "#EXTVLCOPT:http-user-agent=Player/1.0\r\n"
        "#EXTVLCOPT:HTTP-REFERRER= https://ref.example/ \r\n"
        "streams/one.m3u8\r\n"
        "http://orphan.example/no-extinf\n"
        "#EXTINF:0 http-user-agent=\"Attr/2\",Two\n"
        "#EXTGRP:ignored\n"
        "https://two.example/live\n"
        "#EXTINF:-1,Radio\n"
        "rtmp://radio.example/live\n"
        "#EXTINF:-1,Dash\n"
        "https://dash.example/manifest.MPD\n"
        "#EXTINF:-1 tvg-logo=\"not a url %%\",\n"
        "https://three.example/s\n"
        "#EXTINF:-1 tvg-name=\"Named\",\n"
        "https://four.example/s\n"
        "#EXTINF:-1\n"
        "https://five.example/s\n"
        "#EXTINF:-1,Pending at the end\n";
    const auto [entries, diagnostics] = parse(text);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].identifier, "one.tv");
    EXPECT_EQ(entries[0].name, "One TV");
    // The comma inside the quotes belongs to the group; the title starts after the first comma
    // outside them.
    EXPECT_EQ(entries[0].groupTitle, "News, World");
    EXPECT_EQ(entries[0].logoURL(), QUrl(QStringLiteral("https://img.example/1.png")));
    EXPECT_EQ(entries[1].logoURL(), std::nullopt);
    EXPECT_EQ(entries[0].mediaURL, QUrl(QStringLiteral("https://lists.example/tv/streams/one.m3u8")));
    EXPECT_EQ(entries[0].userAgent, "Player/1.0");
    // The option's name matches in any case, and the spaces around its value are trimmed.
    EXPECT_EQ(entries[0].referrer, "https://ref.example/");
    // Without a tvg-id the media address serves as the identifier.
    EXPECT_EQ(entries[1].identifier, "https://two.example/live");
    // The user agent may come from an attribute as well as from an option line, and the #EXTGRP
    // line in between does not end the entry.
    EXPECT_EQ(entries[1].userAgent, "Attr/2");
    EXPECT_EQ(entries[1].referrer, std::nullopt);
    // An empty title falls back to tvg-name, then to the host: never empty.
    EXPECT_EQ(entries[2].name, "three.example");
    EXPECT_EQ(entries[3].name, "Named");
    // This #EXTINF line has no comma, so the text after its colon becomes the name.
    EXPECT_EQ(entries[4].name, "-1");
    ASSERT_EQ(diagnostics.size(), 2u);
    // The number is a line count in which \r and \n each end a line. The rtmp address is the 11th
    // line as written, and the five \r\n endings before it add five, giving 16; the dash address
    // is 13 + 5 = 18 in the same way.
    EXPECT_EQ(diagnostics[0], (M3UPlaylistDiagnostic{16, M3UPlaylistDiagnostic::Kind::unsupportedScheme, "rtmp"}));
    EXPECT_EQ(diagnostics[1], (M3UPlaylistDiagnostic{18, M3UPlaylistDiagnostic::Kind::unsupportedFormat, "mpd"}));
}

TEST(M3UPlaylistParser, LogosAndGroupsAsWritten) {
    // A logo is read as an address only when asked for; one that is none
    // leaves its entry as it is. Entries of one group share its text.
    const QByteArray text =
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-logo=\"http://[::1\" group-title=\"Films\",Bad logo\n"
        "https://a.example/s\n"
        "#EXTINF:-1 tvg-logo=\"logos/b.png\" group-title=\"Films\",Relative logo\n"
        "https://b.example/s\n"
        "#EXTINF:-1 group-title=\"News\",No logo\n"
        "https://c.example/s\n";
    const auto entries = parse(text).first;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].logoAddress, "http://[::1");
    // The bracket of the IPv6 host is never closed, so QUrl rejects the address, while logoAddress
    // still holds the text as written.
    EXPECT_EQ(entries[0].logoURL(), std::nullopt);
    // Unlike a media address, a relative logo is not resolved against the playlist's address.
    EXPECT_EQ(entries[1].logoURL(), QUrl(QStringLiteral("logos/b.png")));
    EXPECT_EQ(entries[2].logoAddress, std::nullopt);
    EXPECT_EQ(entries[2].logoURL(), std::nullopt);
    EXPECT_EQ(entries[0].groupTitle, "Films");
    EXPECT_EQ(entries[1].groupTitle, "Films");
    EXPECT_EQ(entries[2].groupTitle, "News");
    // isSharedWith is stricter than equality: both strings must use the same buffer, so a parser
    // that builds a new string for each entry fails here even though the texts match.
    EXPECT_TRUE(entries[0].groupTitle->isSharedWith(*entries[1].groupTitle));
}

TEST(M3UPlaylistParser, HeaderAndEncoding) {
    // A row without an error must parse, even if it yields no entries. The header may carry
    // attributes after a space, but "#EXTM3U8" is another word and does not count. In the Latin-1
    // row, \xE9 followed by a newline is not valid UTF-8.
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<M3UPlaylistParseError::Code> error;
    } cases[] = {
        {"no header", "#EXTINF:-1,A\nhttps://a.example/s\n", M3UPlaylistParseError::Code::missingHeader},
        {"decorated header", "#EXTM3U8\n", M3UPlaylistParseError::Code::missingHeader},
        {"header with attributes", "#EXTM3U url-tvg=\"https://g.example/epg.xml\"\n", std::nullopt},
        {"empty", "", M3UPlaylistParseError::Code::missingHeader},
        {"blank lines first", "\n \n#EXTM3U\n", std::nullopt},
        {"Latin-1 bytes", "#EXTM3U\n#EXTINF:-1,Caf\xE9\nhttps://a.example/s\n", M3UPlaylistParseError::Code::invalidEncoding},
        {"UTF-16 without mark", QByteArray("#\0E\0X\0T\0M\0\x33\0U\0\n\0", 18), M3UPlaylistParseError::Code::invalidEncoding},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.data), c.error) << c.name;

    // The byte order mark is what lets UTF-16 be recognised; the table above expects an encoding
    // error without it.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray wide = utf16(QStringLiteral("#EXTM3U\n#EXTINF:-1,Wide\nhttps://a.example/s\n"));
    EXPECT_EQ(parse(wide).first.at(0).name, "Wide");

    // NUL and other control bytes never reach a name or a header value.
    static const char raw[] = "#EXTM3U\n#EXTINF:-1 http-user-agent=\"A\x01\",N\0ame\nhttps://a.example/s\n";
    // The explicit length carries the data past the embedded NUL, where a plain char pointer would
    // end it, and the minus one drops the literal's own terminator.
    const QByteArray nul(raw, sizeof(raw) - 1);
    const auto entries = parse(nul).first;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Name");
    EXPECT_EQ(entries[0].userAgent, "A");
}

TEST(M3UPlaylistParser, AttributeValuesAreCleanAndEveryEntryHasAServer) {
    // The logo's literal is split after \x1B because the "1" that follows would otherwise be read
    // as part of the hex escape.
    static const char raw[] =
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-id=\"o\x01ne\x7F\" group-title=\"Ne\0ws\" tvg-logo=\"https://img.example/\x1B" "1.png\",One\n"
        "https://one.example/s\n"
        "#EXTINF:-1 tvg-id=\"\x02\" group-title=\"\x03\",Two\n"
        "https://two.example/s\n"
        "#EXTINF:-1,\n"
        "http:/no-host\n"
        "#EXTINF:-1,Named but hostless\n"
        "https:///path\n"
        "#EXTINF:-1,Three\n"
        "https://three.example/s\n";
    const auto [entries, diagnostics] = parse(QByteArray(raw, sizeof(raw) - 1));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].identifier, "one");
    EXPECT_EQ(entries[0].groupTitle, "News");
    EXPECT_EQ(entries[0].logoAddress, "https://img.example/1.png");
    // Nothing but control characters: as if absent.
    EXPECT_EQ(entries[1].identifier, "https://two.example/s");
    EXPECT_EQ(entries[1].groupTitle, std::nullopt);
    EXPECT_EQ(entries[2].name, "Three");
    for (const M3UPlaylistEntry& e : entries)
        EXPECT_FALSE(e.mediaURL.host().isEmpty()) << e.name.toStdString();
    EXPECT_TRUE(diagnostics.empty());
}

TEST(M3UPlaylistParser, AttributeAndCommaScanning) {
    // The quoted comma is at index 15 and is passed over; the one that ends the attributes is at
    // 18.
    EXPECT_EQ(M3UPlaylistParser::firstUnquotedCommaIndex(u"#EXTINF:-1 a=\"x,y\",T"), 18);
    // A quote that is never closed hides every comma after it.
    EXPECT_EQ(M3UPlaylistParser::firstUnquotedCommaIndex(u"a=\"x,y"), std::nullopt);
    const auto attributes = M3UPlaylistParser::parseAttributes(u"#EXTINF:-1 A=1 b=\"two words\" =x c= d=\"open");
    EXPECT_EQ(attributes.value(QStringLiteral("a")), "1");
    EXPECT_EQ(attributes.value(QStringLiteral("b")), "two words");
    EXPECT_FALSE(attributes.contains(QStringLiteral("c")));
    EXPECT_EQ(attributes.value(QStringLiteral("d")), "open");
    // A, b and d remain, with A stored in lower case. "=x" has no key and "c=" has no value, so
    // both are left out, while the unclosed quote of d runs to the end of the text.
    EXPECT_EQ(attributes.size(), 3);
}

TEST(M3UPlaylistParser, RepeatedKeysAndHeadersAcrossEntries) {
    // The same user agent arrives by option line, by attribute and with a control byte at its end,
    // and all three must come out as "Same/2". Four then has none of its own, which would expose a
    // value carried over from Three.
    const QByteArray text =
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-id=\"a\" TVG-ID=\"b\" group-title=\"G\",One\n"
        "#EXTVLCOPT:http-user-agent=Same/1\n"
        "#EXTVLCOPT:HTTP-USER-AGENT=Same/2\n"
        "https://one.example/s\n"
        "#EXTINF:-1 http-user-agent=\"Same/2\",Two\n"
        "https://two.example/s\n"
        "#EXTINF:-1 http-user-agent=\"Same/2\x01\",Three\n"
        "#EXTVLCOPT:http-referrer=\x02\n"
        "https://three.example/list.mpd/index.m3u8\n"
        "#EXTINF:-1,Four\n"
        "https://four.example/s\n";
    const auto [entries, diagnostics] = parse(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(diagnostics.empty()) << "only the last segment's extension counts";
    EXPECT_EQ(entries[0].identifier, "b") << "a later key wins, in any case";
    EXPECT_EQ(entries[0].groupTitle, "G");
    EXPECT_EQ(entries[0].userAgent, "Same/2");
    EXPECT_EQ(entries[1].userAgent, "Same/2");
    EXPECT_EQ(entries[2].userAgent, "Same/2");
    EXPECT_EQ(entries[2].referrer, std::nullopt) << "a value of control characters only is none";
    EXPECT_EQ(entries[3].userAgent, std::nullopt) << "options end with their entry";
    EXPECT_EQ(entries[3].identifier, "https://four.example/s");

    const QUrl dashBase(QStringLiteral("https://lists.example/manifest.mpd"));
    const auto fromDash = M3UPlaylistParser::parse("#EXTM3U\n#EXTINF:-1,A\n?x=1\n#EXTINF:-1,B\nb.m3u8\n", dashBase);
    ASSERT_EQ(fromDash.second.size(), 1u) << "a query alone keeps the base's path";
    EXPECT_EQ(fromDash.second[0].kind, M3UPlaylistDiagnostic::Kind::unsupportedFormat);
    ASSERT_EQ(fromDash.first.size(), 1u);
    EXPECT_EQ(fromDash.first[0].name, "B");
}

}  // namespace
}  // namespace corvanel
