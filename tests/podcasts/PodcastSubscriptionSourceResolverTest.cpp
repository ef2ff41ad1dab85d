// Resolving typed addresses and pages to feeds, against loopback servers
// standing in for the lookup service and the community site.

#include "platform/net/HttpSession.h"
#include "podcasts/PodcastSubscriptionSourceResolver.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <variant>

namespace corvanel {
namespace {

using Code = PodcastSubscriptionSourceResolver::ResolutionError::Code;
using test::HttpResponse;
using test::LoopbackHttpServer;

// Runs a resolver against two loopback servers, one answering as the lookup service and one as the
// community site. A call to resolve() builds a fresh resolver from the fixture's hosts, waits for
// its task, and folds the outcome into a variant that holds either the feed address or the error
// code, so a test compares a single value. Google Test makes a new fixture per test, so routes and
// request counts start empty. A route has to be registered before the resolve that depends on it.
class ResolverTest : public ::testing::Test {
protected:
    LoopbackHttpServer lookup;
    LoopbackHttpServer site;  // the community site, on 127.0.0.1
    HttpSession session;

    PodcastSubscriptionSourceResolver resolver() {
        PodcastSubscriptionSourceResolver::Hosts hosts;
        hosts.applePodcasts = QStringLiteral("podcasts.apple.example");
        hosts.communitySite = QStringLiteral("127.0.0.1");
        hosts.communityFeeds = QStringLiteral("media.community.example");
        hosts.lookup = QStringLiteral("127.0.0.1");
        hosts.lookupScheme = QStringLiteral("http");
        hosts.lookupPort = lookup.port();
        return PodcastSubscriptionSourceResolver(session, hosts);
    }
    // The resolver is a named local so that it outlives the task that finish() waits on.
    std::variant<QUrl, Code> resolve(const QString& input) {
        PodcastSubscriptionSourceResolver r = resolver();
        auto outcome = test::finish(r.resolve(input));
        if (outcome.value)
            return *outcome.value;
        return outcome.errorAs<PodcastSubscriptionSourceResolver::ResolutionError>()->code();
    }
};

TEST_F(ResolverTest, TypedAddresses) {
    const struct {
        const char* input;
        std::variant<QUrl, Code> expected;
    } cases[] = {
        {"   ", Code::invalidURL},
        {"podcast", Code::invalidURL},
        {"ftp://feeds.example/x.rss", Code::unsupportedScheme},
        {" https://feeds.example/show.html ", QUrl(QStringLiteral("https://feeds.example/show.html"))},
        {"https://podcasts.apple.example/us/podcast/show/", Code::applePodcastIDNotFound},
        {"https://media.community.example/abc", QUrl(QStringLiteral("https://media.community.example/abc"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(QString::fromUtf8(c.input)), c.expected) << c.input;
    // The table must be settled from the text of the address alone. The sum stays zero only if
    // neither server was contacted, which also covers the two addresses returned as feeds.
    EXPECT_EQ(lookup.requestCount() + site.requestCount(), 0);
}

TEST_F(ResolverTest, AppleLookup) {
    QByteArray answer;
    // The handler captures the body by reference, so one route serves a different answer in each
    // round of the loop below.
    lookup.on(QStringLiteral("/lookup"), [&answer](const test::RecordedRequest&) {
        return HttpResponse{200, {{"Content-Type", "application/json"}}, answer};
    });
    // The path holds two segments that begin with "id". "id1x" has a letter after its digit and
    // must be passed over, so the number sent to the lookup is 123456789.
    const QString page = QStringLiteral("https://podcasts.apple.example/us/podcast/id1x/show/id123456789");
    // An empty result list, or an entry without a feed address, means the feed is unavailable,
    // while a missing list makes the response invalid. The ftp entry is skipped in favour of the
    // https one after it. The last body is valid JSON padded with 2,097,152 blanks, so its size is
    // what turns "unavailable" into "invalid".
    const struct {
        QByteArray answer;
        std::variant<QUrl, Code> expected;
    } cases[] = {
        {R"({"results": []})", Code::applePodcastFeedUnavailable},
        {R"({"results": [{"trackId": 1}]})", Code::applePodcastFeedUnavailable},
        {R"({"resultCount": 0})", Code::invalidResponse},
        {R"({"results": [{"feedUrl": "ftp://x/y"}, {"feedUrl": "https://feeds.example/r.xml"}]})",
         QUrl(QStringLiteral("https://feeds.example/r.xml"))},
        {"not json", Code::invalidResponse},
        {"{\"results\": [" + QByteArray(2 << 20, ' ') + "]}", Code::invalidResponse},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        // Cutting the answer to 80 bytes keeps the padded body out of a failure message.
        EXPECT_EQ(resolve(page), c.expected) << c.answer.left(80).toStdString();
    }
    const test::RecordedRequest sent = lookup.requests().first();
    EXPECT_EQ(sent.queryValue(QStringLiteral("id")), "123456789");
    EXPECT_EQ(sent.queryValue(QStringLiteral("entity")), "podcast");
}

TEST_F(ResolverTest, CommunityPages) {
    // Three decoys come before the right link: a tag whose name merely starts with "link", a
    // stylesheet and an Atom feed. The right one needs its names and values matched without regard
    // to case, "alternate" found among several rel words, the charset parameter ignored, and &amp;
    // decoded in the href.
    site.on(QStringLiteral("/show"),
            HttpResponse{200, {{"Content-Type", "text/html"}},
                         "<html><head><linkx rel=\"alternate\"><link rel=\"stylesheet\" href=\"/s.css\">"
                         "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/atom\">"
                         "<link REL=\"Alternate Feed\" TYPE=\"application/rss+xml; charset=utf-8\" "
                         "href='/feeds/show?a=1&amp;b=2'></head></html>"});
    site.on(QStringLiteral("/atom"), HttpResponse{200, {}, "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/a\">"});
    // These 3,145,728 blanks arrive with status 200, and the outcome is "feed not found", unlike
    // the oversized lookup answer, which is invalid.
    site.on(QStringLiteral("/huge"), HttpResponse{200, {}, QByteArray(3 << 20, ' ')});
    site.on(QStringLiteral("/gone"), HttpResponse{404, {}, {}});
    LoopbackHttpServer elsewhere;
    elsewhere.on(QStringLiteral("/p"), HttpResponse{200, {}, "<link rel=alternate type=application/rss+xml href=/f>"});
    // A page that moves off the site (another host name) is not the site's.
    site.on(QStringLiteral("/moved"), HttpResponse{302, {{"Location", QByteArray("http://localhost:") +
                                                                          QByteArray::number(elsewhere.port()) + "/p"}}, {}});
    EXPECT_EQ(resolve(site.url(QStringLiteral("/show")).toString()),
              (std::variant<QUrl, Code>(site.url(QStringLiteral("/feeds/show?a=1&b=2")))));
    EXPECT_EQ(resolve(site.url(QStringLiteral("/atom")).toString()), (std::variant<QUrl, Code>(Code::rssComFeedNotFound)));
    EXPECT_EQ(resolve(site.url(QStringLiteral("/huge")).toString()), (std::variant<QUrl, Code>(Code::rssComFeedNotFound)));
    EXPECT_EQ(resolve(site.url(QStringLiteral("/gone")).toString()), (std::variant<QUrl, Code>(Code::invalidResponse)));
    // No route is registered for this path. The address comes back unchanged, so it has to be
    // recognised as a feed without reading a page.
    EXPECT_EQ(resolve(site.url(QStringLiteral("/feed.rss")).toString()),
              (std::variant<QUrl, Code>(site.url(QStringLiteral("/feed.rss")))));
    EXPECT_EQ(resolve(site.url(QStringLiteral("/moved")).toString()), (std::variant<QUrl, Code>(Code::rssComFeedNotFound)));
    // Nothing is expected to listen on port 1, so the connection itself fails. That is a different
    // code from the 404 above, where a server did answer.
    EXPECT_EQ(resolve(QStringLiteral("http://127.0.0.1:1/unreachable")), (std::variant<QUrl, Code>(Code::requestFailed)));
}

TEST_F(ResolverTest, AttributeScanner) {
    // One string covers an unquoted value, blanks around the equals sign, both kinds of quote, a
    // name without a value and a trailing slash. Names are looked up in lower case although TYPE
    // is written in capitals.
    const auto a = PodcastSubscriptionSourceResolver::htmlAttributes(u" rel=alternate TYPE = 'x y' href=\"h\" disabled /");
    EXPECT_EQ(a.value(QStringLiteral("rel")), "alternate");
    EXPECT_EQ(a.value(QStringLiteral("type")), "x y");
    EXPECT_EQ(a.value(QStringLiteral("href")), "h");
    EXPECT_TRUE(a.contains(QStringLiteral("disabled")));
    // Decimal 38 and hexadecimal 26 both name the ampersand. &lt; must stay as it is, since this
    // step decodes ampersands and nothing else.
    EXPECT_EQ(PodcastSubscriptionSourceResolver::decodeAmpersandEntities(QStringLiteral("a&AMP;b&#38;c&#X26;d&lt;")),
              "a&b&c&d&lt;");
    // "id9a" has a letter and "id" has no digits, which leaves the 12 of the first segment.
    EXPECT_EQ(PodcastSubscriptionSourceResolver::applePodcastID(QUrl(QStringLiteral("https://x/id12/id9a/id"))), "12");
}

}  // namespace
}  // namespace corvanel
