// The episode information sheet and what it is built from: the record made
// from a track, the artwork loader's stale-result guard, and the dialog.

#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "support/AwaitTask.h"
#include "ui/kit/AsyncArtwork.h"
#include "ui/kit/PodcastEpisodeDetailsView.h"
#include "web/PodcastEpisodeDetails.h"

#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <map>

namespace corvanel::test {
namespace {

// Encodes a one-colour square in memory. PNG is lossless, so a test can later compare a decoded
// pixel with the exact colour passed in. The buffer writes through a pointer to `bytes`, which is
// declared first so that it outlives the buffer.
QByteArray png(int side, Qt::GlobalColor color = Qt::red) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A track that `PodcastEpisodeDetails::fromTrack` accepts: it has both the podcast flag and a
// non-null id, and the tests clear one or the other to see it refused. The markup in the title
// lets the dialog test tell plain text from rendered HTML.
std::shared_ptr<Track> episode() {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setIsPodcastEpisode(true);
    t->setTitle(QStringLiteral("Episode <b>1</b>"));
    return t;
}

TEST(PodcastRemoteArtworkURL, AddressesTable) {
    struct Case {
        const char* address;
        QByteArray stored;
        bool podcast;
        std::optional<QString> expected;
    };
    // Stored bytes win over the address as soon as there is one of them, whether or not they
    // decode: "x" suppresses the address, an empty array does not. The address is trimmed and its
    // scheme compared without case, and QUrl writes the scheme back in lower case, hence the
    // second row's expectation.
    const Case cases[] = {
        {"https://img.example/a.jpg", {}, true, QStringLiteral("https://img.example/a.jpg")},
        {"  HTTPS://img.example/a.jpg \n", {}, true, QStringLiteral("https://img.example/a.jpg")},
        {"https://img.example/a.jpg", QByteArray(""), true, QStringLiteral("https://img.example/a.jpg")},
        {"https://img.example/a.jpg", QByteArray("x"), true, std::nullopt},
        {"ftp://img.example/a.jpg", {}, true, std::nullopt},
        {"cover.jpg", {}, true, std::nullopt},
        {"   ", {}, true, std::nullopt},
        {"https://img.example/a.jpg", {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto t = episode();
        t->setIsPodcastEpisode(c.podcast);
        t->setPodcastImageURLString(QString::fromLatin1(c.address));
        t->setArtworkData(c.stored);
        const auto url = podcastRemoteArtworkURL(t.get());
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.expected) << c.address;
    }
    EXPECT_FALSE(podcastRemoteArtworkURL(nullptr));
}

TEST(PodcastEpisodeDetails, FromATrack) {
    // "Unknown" below is a localized text, so the language has to be fixed before the record is
    // built.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    auto t = episode();
    // Whitespace counts as missing: the title falls back to the localized "Unknown", and the
    // channel title to the artist, which is itself trimmed.
    t->setTitle(QStringLiteral("   "));
    t->setPodcastChannelTitle(QStringLiteral("  "));
    t->setArtist(QStringLiteral(" The Artist "));
    // The fraction is dropped and minutes are not carried into hours: 3725 = 62 * 60 + 5 gives
    // "62:05".
    t->setDuration(3725.9);
    t->setPodcastPubDate(QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));
    t->setPodcastExplicit(QStringLiteral(" yes "));
    t->setPodcastSummary(QStringLiteral("Sum"));
    const auto d = PodcastEpisodeDetails::fromTrack(*t);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, QStringLiteral("Unknown"));
    EXPECT_EQ(d->channelTitle, QStringLiteral("The Artist"));
    EXPECT_EQ(d->durationText, QStringLiteral("62:05"));
    // The exact wording comes from the same formatter, so the test does not pin a date format; the
    // two checks after it establish that the year is there and the time of day is not.
    EXPECT_EQ(d->publishedText, mediumDateText(*t->podcastPubDate()));
    EXPECT_TRUE(d->publishedText->contains(QStringLiteral("2024")));
    EXPECT_FALSE(d->publishedText->contains(QStringLiteral("12:00")));
    EXPECT_EQ(d->explicitText, QStringLiteral("yes"));
    EXPECT_FALSE(d->author);
    EXPECT_FALSE(d->subtitle);
    // The track's own duration and date texts take precedence, although the numeric duration and
    // the date are still set.
    t->setPodcastDurationText(QStringLiteral("1:00:00"));
    t->setPodcastPubDateText(QStringLiteral("Tue"));
    EXPECT_EQ(PodcastEpisodeDetails::fromTrack(*t)->durationText, QStringLiteral("1:00:00"));
    EXPECT_EQ(PodcastEpisodeDetails::fromTrack(*t)->publishedText, QStringLiteral("Tue"));
    t->setIsPodcastEpisode(false);
    EXPECT_FALSE(PodcastEpisodeDetails::fromTrack(*t));
    auto noID = episode();
    noID->setId(QUuid());
    EXPECT_FALSE(PodcastEpisodeDetails::fromTrack(*noID));
}

// Fetches that finish when the test says so.
struct Fetches {
    // Keyed by the URL's string form. An address without an entry makes the fetch end with no
    // data.
    std::map<QString, QByteArray> bytes;
    // One gate for each address; setting it to true lets that fetch finish. A second request for
    // the same address replaces the entry, after which the first can no longer be released through
    // this map.
    std::map<QString, std::shared_ptr<bool>> gates;
    int count = 0;
};

// Polls its gate every millisecond, and awaiting the timer hands control back to the event loop in
// between. The URL and the gate are taken by value because the coroutine is still running after
// the caller has returned; `fetches` is a bare pointer and must outlive it.
QCoro::Task<std::optional<QByteArray>> gatedFetch(Fetches* fetches, QUrl url, std::shared_ptr<bool> gate) {
    while (!*gate) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await timer;
    }
    const auto it = fetches->bytes.find(url.toString());
    if (it == fetches->bytes.end())
        co_return std::nullopt;
    const QByteArray copy = it->second;
    co_return copy;
}

// Counts a request when it is made, not when it finishes, so tests can check `count` while the
// gate is still shut. The lambda holds a reference, so `Fetches` must be declared before the
// loader or view that uses it.
PodcastArtworkLoader::Fetch fetcher(Fetches& fetches) {
    return [&fetches](QUrl url) {
        ++fetches.count;
        auto gate = std::make_shared<bool>(false);
        fetches.gates[url.toString()] = gate;
        return gatedFetch(&fetches, url, gate);
    };
}

// Two loads overlap and finish in the opposite order: b is released first and shown, then a's late
// result arrives and must not replace it.
TEST(PodcastArtworkLoader, ALaterTrackOwnsTheLoader) {
    Fetches fetches;
    fetches.bytes[QStringLiteral("https://img.example/a")] = png(8, Qt::red);
    fetches.bytes[QStringLiteral("https://img.example/b")] = png(8, Qt::blue);
    PodcastArtworkLoader loader(fetcher(fetches));
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    loader.load(a, QByteArray("not a picture"), QUrl(QStringLiteral("https://img.example/a")));
    EXPECT_EQ(fetches.count, 1);  // undecodable bytes: the remote picture is fetched
    loader.load(b, std::nullopt, QUrl(QStringLiteral("https://img.example/b")));
    *fetches.gates[QStringLiteral("https://img.example/b")] = true;
    runUntil([&] { return loader.image().has_value(); });
    *fetches.gates[QStringLiteral("https://img.example/a")] = true;
    // That a stale result is ignored cannot be awaited as an event, so the test gives it 30 ms,
    // many times the 1 ms poll of the gate, before looking.
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(30);
    runUntil([&] { return !settle.isActive(); });
    EXPECT_EQ(loader.representedTrackID(), b);
    EXPECT_EQ(loader.artworkData(), fetches.bytes[QStringLiteral("https://img.example/b")]);
    EXPECT_EQ(loader.image()->pixelColor(0, 0), QColor(Qt::blue));

    // Stored bytes that decode need no fetch; bytes that do not, without an address, leave nothing.
    loader.load(a, png(4), std::nullopt);
    EXPECT_TRUE(loader.image());
    loader.load(a, QByteArray("junk"), std::nullopt);
    EXPECT_FALSE(loader.image());
    EXPECT_FALSE(loader.artworkData());
    // Still the two fetches from above: neither of the last two loads started one.
    EXPECT_EQ(fetches.count, 2);
}

TEST(PodcastEpisodeDetailsView, ShowsTheFactsAsPlainTextAndTheArtwork) {
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    auto t = episode();
    t->setPodcastAuthor(QStringLiteral("<i>Author</i>"));
    t->setPodcastSummary(QStringLiteral("Line one\nLine two"));
    t->setArtworkData(png(64));
    const auto details = PodcastEpisodeDetails::fromTrack(*t);
    ASSERT_TRUE(details);
    Fetches fetches;
    PodcastEpisodeDetailsView view(*details, fetcher(fetches));
    view.show();
    EXPECT_GE(view.minimumWidth(), 480);
    EXPECT_GE(view.minimumHeight(), 600);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Media Information"));
    // Of the facts listed in rows only the author was set, and facts without a value get no row.
    // The title and the summary have labels of their own.
    ASSERT_EQ(view.factRows().size(), 1);
    EXPECT_EQ(view.factRows()[0].first, QStringLiteral("person"));
    auto* title = view.findChild<QLabel*>(QStringLiteral("episodeTitle"));
    ASSERT_TRUE(title);
    // QLabel's default is AutoText, which would render the `<b>` in this title, so the plain
    // format has to be set explicitly.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("Episode <b>1</b>"));
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("episodeSummary")));
    // A missing subtitle leaves no label at all, rather than an empty one.
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("episodeSubtitle")));
    for (QLabel* label : view.findChildren<QLabel*>())
        EXPECT_NE(label->textFormat(), Qt::RichText);
    // The thumbnail may resolve after the dialog is shown, so the event loop runs until it has.
    // The stored PNG is enough, and the fetch count stays at zero.
    runUntil([&] { return view.thumbnail()->resolvedImage().has_value(); });
    EXPECT_EQ(fetches.count, 0);
    auto* done = view.findChild<QPushButton*>(QStringLiteral("doneButton"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), QStringLiteral("Done"));
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(view.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace corvanel::test
