// The resource loader against real loopback servers, reading the way the
// pipeline's source element reads.

#include "podcasts/PodcastResourceLoader.h"

#include "podcasts/PodcastByteRangeCache.h"
#include "support/EpisodeServer.h"
#include "support/HostileHttpServer.h"
#include "support/RangeHost.h"
#include "support/SmallFileSystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <mutex>

namespace corvanel {
namespace {

using test::EpisodeServer;
using test::HostileHttpServer;
using Failure = PodcastResourceLoader::Failure;

QByteArray episodeBytes(qint64 size) {
    QByteArray bytes(int(size), '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[int(i)] = char((i * 7 + i / 251) % 256);
    return bytes;
}

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// What a loader reported, from its thread.
struct Reports {
    std::mutex lock;
    std::optional<qint64> length;
    std::vector<PodcastStreamCacheFile> completed;
    std::vector<Failure> failures;

    void attach(PodcastResourceLoader& loader) {
        loader.onContentInformation = [this](qint64 l) {
            std::lock_guard guard(lock);
            length = l;
        };
        loader.onCacheCompleted = [this](const PodcastStreamCacheFile& f) {
            std::lock_guard guard(lock);
            completed.push_back(f);
        };
        loader.onFailure = [this](const Failure& f) {
            std::lock_guard guard(lock);
            failures.push_back(f);
        };
    }
    bool hasLength() {
        std::lock_guard guard(lock);
        return length.has_value();
    }
    int completions() {
        std::lock_guard guard(lock);
        return int(completed.size());
    }
    std::optional<Failure::Code> failure() {
        std::lock_guard guard(lock);
        return failures.empty() ? std::nullopt : std::optional(failures.front().code);
    }
    QString failureMessage() {
        std::lock_guard guard(lock);
        return failures.empty() ? QString() : failures.front().message;
    }
    int failureCount() {
        std::lock_guard guard(lock);
        return int(failures.size());
    }
};

// Reads [offset, offset + length) like the source element: what is there,
// else a wait for the rest. Empty on a failure.
QByteArray readThrough(PodcastResourceLoader& loader, qint64 offset, qint64 length, quint64 reader = 1) {
    QByteArray out(int(length), '\0');
    qint64 filled = 0;
    QDeadlineTimer deadline(20000);
    while (filled < length && !deadline.hasExpired()) {
        QString error;
        const qint64 n = loader.readAvailable(offset + filled, out.data() + filled, length - filled, &error);
        if (n < 0 || (n == 0 && (!loader.failure().isEmpty() || loader.isLost(offset + filled))))
            break;
        if (n > 0) {
            filled += n;
            continue;
        }
        loader.waitFor(reader, offset + filled, length - filled);
        QThread::msleep(1);
    }
    loader.endWait(reader);
    return filled == length ? out : QByteArray();
}

// The ranges a loader asked for after its probe, by the end of each: a range
// whose answer broke off is asked again from where it broke, so its tries
// share their end. Each list is in the order of its first bytes (which is
// the order of the tries). The HTTP client may itself send a request again
// that died before any answer, so the host's own count can differ.
std::map<qint64, std::vector<qint64>> triesByRange(const PodcastResourceLoader& loader) {
    std::map<qint64, std::vector<qint64>> tries;
    for (const auto& [first, end] : loader.rangesAsked())
        if (!(first == 0 && end == 2))
            tries[end].push_back(first);
    for (auto& [end, firsts] : tries)
        std::sort(firsts.begin(), firsts.end());
    return tries;
}

class PodcastResourceLoaderTest : public ::testing::Test {
protected:
    std::shared_ptr<PodcastResourceLoader> make(const QUrl& url, bool allowsMissingType = true,
                                                PodcastResourceLoader::Limits limits = PodcastResourceLoader::Limits()) {
        auto loader = PodcastResourceLoader::create(url, allowsMissingType, folder(), nullptr, limits);
        EXPECT_TRUE(loader);
        if (loader)
            reports.attach(*loader);
        return loader;
    }
    QString folder() const { return dir.filePath(QString::fromLatin1(PodcastResourceLoader::kCacheFolderName)); }
    // Chunks that the HTTP client takes in whole: where a host hangs up, the
    // client then has every byte the host sent before it.
    static PodcastResourceLoader::Limits smallChunks() {
        PodcastResourceLoader::Limits limits;
        limits.chunkSize = 65536;
        return limits;
    }
    int cacheFiles() const { return int(QDir(folder()).entryList({QStringLiteral("*.cache")}, QDir::Files).size()); }

    QTemporaryDir dir;
    Reports reports;
};

TEST_F(PodcastResourceLoaderTest, EarlyReadsShareOneProbeThenTheWholeFileArrivesOnce) {
    const QByteArray content = episodeBytes(1'300'000);
    EpisodeServer server(content);
    auto loader = make(server.url());
    loader->waitFor(7, 0, 4096);
    loader->waitFor(8, 900'000, 4096);
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1 || reports.failure(); }));
    ASSERT_FALSE(reports.failure());
    const auto asked = server.rangesAsked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), std::make_pair(qint64(0), qint64(1)));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::make_pair(qint64(0), qint64(1))), 1);
    for (size_t i = 1; i < asked.size(); ++i)
        EXPECT_LE(asked[i].second - asked[i].first + 1, 524288) << i;
    EXPECT_EQ(loader->size(), content.size());
    EXPECT_TRUE(loader->supportsByteRanges());
    EXPECT_EQ(loader->contentType(), std::optional<QString>(QStringLiteral("audio/mpeg")));
    QFile file(loader->cacheFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == content);
    EXPECT_EQ(readThrough(*loader, 900'000, 10), content.mid(900'000, 10));
    // Every chunk after the probe carries the first answer's validator.
    const auto ifRanges = server.ifRangesSent();
    for (size_t i = 1; i < ifRanges.size(); ++i)
        EXPECT_EQ(ifRanges[i], QByteArray("\"v1\"")) << i;
    // Handed on once; cancelling afterwards keeps the file.
    loader->cancel();
    ASSERT_TRUE(waitUntil([&] { return !loader->failure().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(loader->cacheFilePath()));
    EXPECT_EQ(reports.completions(), 1);
}

TEST_F(PodcastResourceLoaderTest, NeverMoreThanTwoRequestsAndASeekIsFetchedFirst) {
    const QByteArray content = episodeBytes(4 * 1024 * 1024);
    EpisodeServer server(content);
    server.bytesPerSecond = 2'000'000;
    auto loader = make(server.url());
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return reports.hasLength(); }));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 3; }));
    // Two background chunks are under way; a read far ahead takes a slot.
    const size_t before = server.rangesAsked().size();
    const qint64 target = 3 * 1024 * 1024 + 1000;
    const QByteArray seeked = readThrough(*loader, target, 4096, 3);
    ASSERT_FALSE(reports.failure());
    EXPECT_TRUE(seeked == content.mid(target, 4096));
    // Background chunks that ended before the read waited were followed by
    // the next ones of the fill (how many depends on the machine's pace);
    // nothing past the read's start was asked before the read's chunk.
    const auto asked = server.rangesAsked();
    ASSERT_GT(asked.size(), before);
    const auto seek = std::find(asked.begin() + long(before), asked.end(), std::make_pair(target, target + 524287));
    ASSERT_NE(seek, asked.end());
    for (auto it = asked.begin() + long(before); it != seek; ++it)
        EXPECT_LT(it->second, target) << it->first;
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1 || reports.failure(); }, 30000));
    EXPECT_FALSE(reports.failure());
    EXPECT_LE(loader->mostRequestsInFlight(), 2);
    QFile file(loader->cacheFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == content);
}

TEST_F(PodcastResourceLoaderTest, AServerIgnoringRangesSendsTheWholeFileHandedOnAtOnce) {
    const QByteArray content = episodeBytes(700'000);
    EpisodeServer server(content);
    server.fault = EpisodeServer::Fault::ignoreRange;
    auto loader = make(server.url());
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1 || reports.failure(); }));
    EXPECT_FALSE(reports.failure());
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(loader->supportsByteRanges());
    EXPECT_EQ(loader->size(), content.size());
    QFile file(loader->cacheFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == content);
}

// The probe's range is honoured, every later one answered with the whole
// file: the load goes on as for a host that takes no ranges, and a reader
// waiting far into the file gets its bytes without a storm of requests.
TEST_F(PodcastResourceLoaderTest, AHostThatStopsTakingRangesAfterTheProbeFillsTheFileOnce) {
    const QByteArray content = episodeBytes(1'300'000);
    EpisodeServer server(content);
    server.fault = EpisodeServer::Fault::wholeAfterProbe;
    server.bytesPerSecond = 4'000'000;
    auto loader = make(server.url());
    loader->waitFor(1, 1'200'000, 4096);
    loader->start();
    const QByteArray far = readThrough(*loader, 1'200'000, 4096);
    EXPECT_FALSE(reports.failure()) << reports.failureMessage().toStdString();
    EXPECT_TRUE(far == content.mid(1'200'000, 4096));
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1 || reports.failure(); }));
    EXPECT_FALSE(reports.failure());
    EXPECT_FALSE(loader->supportsByteRanges());
    QFile file(loader->cacheFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == content);
    // The probe, the chunk that got the whole file, and at most the one
    // other chunk under way with it (two requests at a time).
    EXPECT_LE(loader->rangesAsked().size(), 3u);
    EXPECT_LE(server.requestCount(), 3);
}

// A chunk answered from another start than asked (even with bytes true to
// the range it names) is refused before any of its bytes can be read.
TEST_F(PodcastResourceLoaderTest, AChunkFromAnotherStartIsRefusedBeforeItsBytesAreKept) {
    const QByteArray content = episodeBytes(5000);
    EpisodeServer server(content);
    server.fault = EpisodeServer::Fault::startEarlier;
    auto loader = make(server.url());
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return reports.completions() > 0 || reports.failure(); }));
    EXPECT_EQ(reports.failure(), Failure::Code::badServerResponse);
    EXPECT_EQ(reports.completions(), 0);
    // Nothing past the probe's two bytes was kept (those may not have come
    // in before the refusal ended the load).
    char bytes[16] = {};
    QString error;
    EXPECT_LE(loader->readAvailable(2, bytes, 1, &error), 0);
    EXPECT_LE(loader->readAvailable(0, bytes, sizeof bytes, &error), 2);
}

TEST_F(PodcastResourceLoaderTest, AnswersThatCannotBeUsedFailTheLoad) {
    struct Case {
        const char* name;
        EpisodeServer::Fault fault;
        QByteArray type;
        bool allowsMissingType;
        std::optional<Failure::Code> expected;
        qint64 length;  // when accepted
    };
    const std::vector<Case> cases = {
        {"content range without total, read as a whole answer", EpisodeServer::Fault::unknownTotal, "audio/mpeg",
         true, std::nullopt, 2},
        {"range starting later", EpisodeServer::Fault::startLater, "audio/mpeg", true,
         Failure::Code::badServerResponse, 0},
        {"gzip on a range", EpisodeServer::Fault::gzipRange, "audio/mpeg", true, Failure::Code::badServerResponse, 0},
        {"html", EpisodeServer::Fault::html, "audio/mpeg", true, Failure::Code::cannotDecodeContentData, 0},
        {"404", EpisodeServer::Fault::notFound, "audio/mpeg", true, Failure::Code::badServerResponse, 0},
        {"type with charset, other case", EpisodeServer::Fault::none, "Audio/MPEG; charset=binary", false,
         std::nullopt, 5000},
        {"octet stream", EpisodeServer::Fault::none, "application/octet-stream", false, std::nullopt, 5000},
        {"text/plain", EpisodeServer::Fault::none, "text/plain", true, Failure::Code::cannotDecodeContentData, 0},
    };
    for (const Case& c : cases) {
        Reports local;
        EpisodeServer server(episodeBytes(5000));
        server.fault = c.fault;
        server.setContentType(c.type);
        auto loader = PodcastResourceLoader::create(server.url(), c.allowsMissingType, folder());
        ASSERT_TRUE(loader);
        local.attach(*loader);
        loader->start();
        ASSERT_TRUE(waitUntil([&] { return local.completions() > 0 || local.failure(); })) << c.name;
        EXPECT_EQ(local.failure(), c.expected) << c.name;
        if (!c.expected)
            EXPECT_EQ(loader->size(), c.length) << c.name;
        else
            EXPECT_FALSE(loader->failure().isEmpty()) << c.name;
        EXPECT_EQ(local.failureCount(), c.expected ? 1 : 0) << c.name;
        loader->cancel();
        loader.reset();
    }
}

// The probe's answer names a total; the limit is 262144000 bytes.
TEST_F(PodcastResourceLoaderTest, TheLengthLimitIsInclusive) {
    for (const qint64 total : {qint64(262144000), qint64(262144001)}) {
        HostileHttpServer server([total](HostileHttpServer::Exchange& e) {
            // The probe is answered; chunks never are.
            if (!e.head().contains("bytes=0-1\r\n")) {
                while (!e.stopping())
                    QThread::msleep(5);
                return false;
            }
            e.send("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: 2\r\n"
                   "Content-Range: bytes 0-1/" +
                   QByteArray::number(total) + "\r\nConnection: close\r\n\r\nID");
            return false;
        });
        Reports local;
        auto loader = PodcastResourceLoader::create(server.url("/e.mp3"), true, folder());
        ASSERT_TRUE(loader);
        local.attach(*loader);
        loader->start();
        ASSERT_TRUE(waitUntil([&] { return local.hasLength() || local.failure(); }));
        if (total == 262144000) {
            EXPECT_FALSE(local.failure());
            EXPECT_EQ(loader->size(), total);
        } else {
            EXPECT_EQ(local.failure(), Failure::Code::dataLengthExceedsMaximum);
        }
        loader->cancel();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(loader->cacheFilePath()); }));
        loader.reset();
    }
}

TEST_F(PodcastResourceLoaderTest, CancelBeforeTheEndDeletesTheFile) {
    EpisodeServer server(episodeBytes(3 * 1024 * 1024));
    server.bytesPerSecond = 1'000'000;
    auto loader = make(server.url());
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return reports.hasLength(); }));
    EXPECT_TRUE(QFile::exists(loader->cacheFilePath()));
    loader->cancel();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(loader->cacheFilePath()); }));
    EXPECT_EQ(readThrough(*loader, 2'000'000, 10), QByteArray());
    EXPECT_EQ(reports.completions(), 0);
}

// Another version of the file midway (ads stitched per request, a new
// upload): the load fails instead of keeping a mixed file.
TEST_F(PodcastResourceLoaderTest, AnotherVersionMidwayFailsTheLoad) {
    struct Case {
        const char* name;
        qint64 totalDelta;
    };
    for (const Case& c : {Case{"same length, other ETag", 0}, Case{"other length", 1000}}) {
        Reports local;
        EpisodeServer server(episodeBytes(2 * 1024 * 1024));
        server.changeVersionFromRequest = 3;
        server.changedTotalDelta = c.totalDelta;
        auto loader = PodcastResourceLoader::create(server.url(), true, folder());
        local.attach(*loader);
        loader->start();
        ASSERT_TRUE(waitUntil([&] { return local.completions() > 0 || local.failure(); })) << c.name;
        EXPECT_EQ(local.failure(), Failure::Code::resourceChanged) << c.name;
        EXPECT_EQ(local.completions(), 0) << c.name;
        loader->cancel();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(loader->cacheFilePath()); })) << c.name;
    }
}

TEST_F(PodcastResourceLoaderTest, ChunksGoToTheRedirectTargetAndRetryOnceThroughTheOriginal) {
    const QByteArray content = episodeBytes(2 * 1024 * 1024);
    EpisodeServer server(content);
    server.expireRedirectTargetFromRequest = 3;
    auto loader = make(server.redirectingURL());
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1 || reports.failure(); }));
    EXPECT_FALSE(reports.failure()) << reports.failureMessage().toStdString();
    const auto paths = server.http.requests();
    int throughOriginal = 0;
    for (const auto& r : paths)
        if (r.path.startsWith(QStringLiteral("/r/")))
            ++throughOriginal;
    // The probe, then one retry for each chunk refused at the old target.
    EXPECT_GE(throughOriginal, 2);
    EXPECT_LT(throughOriginal, int(paths.size()) / 2 + 1);
    QFile file(loader->cacheFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == content);
}

// Every answer breaks off halfway: each range is asked three times, each
// time from where its last answer broke, then given up; the two ranges under
// way from the start (in whatever order their answers come) are all that is
// asked, since a range given up stops the fetching of the rest.
TEST_F(PodcastResourceLoaderTest, AConnectionDroppedMidBodyIsAskedThreeTimesPerRange) {
    const QByteArray content = episodeBytes(2 * 1024 * 1024);
    HostileHttpServer server([&](HostileHttpServer::Exchange& e) {
        const QByteArray head = e.head();
        const int at = head.indexOf("bytes=");
        const QList<QByteArray> parts = head.mid(at + 6, head.indexOf("\r\n", at) - at - 6).split('-');
        const qint64 first = parts.value(0).toLongLong();
        const qint64 last = std::min<qint64>(parts.value(1).toLongLong(), content.size() - 1);
        const QByteArray body = content.mid(first, last - first + 1);
        e.send("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nContent-Range: bytes " + QByteArray::number(first) + '-' +
               QByteArray::number(last) + '/' + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n");
        // The probe whole, every chunk only half.
        e.send(first == 0 && last == 1 ? body : body.left(body.size() / 2));
        return false;
    });
    const qint64 chunk = smallChunks().chunkSize;
    auto loader = make(server.url("/e.mp3"), true, smallChunks());
    loader->start();
    const auto settled = [&] {
        const auto tries = triesByRange(*loader);
        return tries.size() == 2 && std::all_of(tries.begin(), tries.end(), [&](const auto& t) {
                   return t.second.size() == 3 && loader->isLost(t.first - 1);
               });
    };
    ASSERT_TRUE(waitUntil(settled));
    const auto tries = triesByRange(*loader);
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(tries.begin()->first, 2 + chunk);
    EXPECT_EQ(tries.begin()->second.front(), 2);
    EXPECT_EQ(std::next(tries.begin())->first, 2 + 2 * chunk);
    EXPECT_EQ(std::next(tries.begin())->second.front(), 2 + chunk);
    EXPECT_EQ(loader->rangesAsked().size(), 1u + 3 + 3);
    // What came plays up to where the range was given up; the reason is
    // kept for the player, and the load itself did not fail.
    qint64 lost = tries.begin()->second.back();
    while (!loader->isLost(lost))
        ++lost;
    EXPECT_TRUE(readThrough(*loader, 0, lost) == content.left(lost));
    EXPECT_EQ(readThrough(*loader, lost - 1, 2), QByteArray());
    EXPECT_EQ(loader->lostReason(), QStringLiteral("The network connection was lost."));
    EXPECT_EQ(reports.failureCount(), 0);
    EXPECT_EQ(loader->rangesAsked().size(), 1u + 3 + 3);
}

// A host that breaks off its first answer after the probe and serves every
// later one: right after the headers, the start is asked again at once; after
// 1 KiB, from where it broke. Either way the whole file arrives.
TEST_F(PodcastResourceLoaderTest, AStartThatBreaksOffOnceIsAskedAgainAndTheFileArrives) {
    const QByteArray content = episodeBytes(5000);
    for (const qint64 sent : {qint64(0), qint64(1024)}) {
        SCOPED_TRACE(sent);
        Reports local;
        EpisodeServer server(content);
        server.breakAnswerNumber = 2;
        server.breakAfterBytes = sent;
        auto loader = PodcastResourceLoader::create(server.url(), true, folder());
        ASSERT_TRUE(loader);
        local.attach(*loader);
        loader->waitFor(1, 0, 4096);
        loader->start();
        ASSERT_TRUE(waitUntil([&] { return local.completions() > 0 || local.failure(); }));
        EXPECT_FALSE(local.failure()) << local.failureMessage().toStdString();
        EXPECT_EQ(loader->rangesAsked(),
                  (std::vector<std::pair<qint64, qint64>>{{0, 2}, {2, 5000}, {2 + sent, 5000}}));
        EXPECT_TRUE(readThrough(*loader, 0, content.size()) == content);
        loader->cancel();
        loader.reset();
    }
}

// Every request the loader makes, the probe included, that a host breaks off
// before its first byte (resetting the connection before the headers,
// closing it after them, or closing it without an answer) is asked once
// more at once, and the whole file arrives. Broken off so twice in a row,
// the probe or the start fails the load, and a later range is given up
// there without a third try while what came before it stays readable.
TEST_F(PodcastResourceLoaderTest, ARequestBrokenOffBeforeItsFirstByteIsAskedOnceMoreAtOnce) {
    enum class Break { resetBeforeHeaders, closedAfterHeaders, emptyAnswer };
    const qint64 chunk = smallChunks().chunkSize;
    const QByteArray content = episodeBytes(4 * chunk);
    const qint64 total = content.size();
    struct Which {
        const char* name;
        qint64 first;  // the range's first byte
    };
    // The reader waits at 0: the start is the rest of the first chunk, then
    // the fill goes on chunk by chunk.
    const Which requests[] = {
        {"probe", 0},
        {"first range", 2},
        {"later range", chunk},
    };
    const std::pair<Break, const char*> breaks[] = {
        {Break::resetBeforeHeaders, "reset before headers"},
        {Break::closedAfterHeaders, "closed after headers"},
        {Break::emptyAnswer, "empty answer"},
    };
    for (const Which& which : requests) {
        for (const auto& [how, howName] : breaks) {
            for (const int times : {1, 2}) {
                SCOPED_TRACE(std::string(which.name) + ", " + howName + ", " + std::to_string(times) + " in a row");
                Reports local;
                std::mutex currentLock;
                std::shared_ptr<PodcastResourceLoader> current;
                // The loader's own asks of the range: the HTTP client may send
                // a request again by itself, and that copy breaks off too.
                const auto asks = [&] {
                    std::shared_ptr<PodcastResourceLoader> loader;
                    {
                        std::lock_guard guard(currentLock);
                        loader = current;
                    }
                    if (!loader)
                        return 0;
                    const auto all = loader->rangesAsked();
                    return int(std::count_if(all.begin(), all.end(),
                                             [&](const auto& range) { return range.first == which.first; }));
                };
                HostileHttpServer server([&](HostileHttpServer::Exchange& e) {
                    const QByteArray head = e.head();
                    const int at = head.indexOf("bytes=");
                    const QList<QByteArray> parts = head.mid(at + 6, head.indexOf("\r\n", at) - at - 6).split('-');
                    const qint64 first = parts.value(0).toLongLong();
                    const qint64 last = std::min<qint64>(parts.value(1).toLongLong(), total - 1);
                    const QByteArray headers =
                        "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                        QByteArray::number(last - first + 1) + "\r\nContent-Range: bytes " + QByteArray::number(first) +
                        '-' + QByteArray::number(last) + '/' + QByteArray::number(total) +
                        "\r\nConnection: close\r\n\r\n";
                    if (first == which.first && asks() <= times) {
                        switch (how) {
                            case Break::resetBeforeHeaders:
                                e.resetConnection();
                                break;
                            case Break::closedAfterHeaders:
                                e.send(headers);
                                break;
                            case Break::emptyAnswer:
                                break;
                        }
                        return false;
                    }
                    e.send(headers + content.mid(first, last - first + 1));
                    return false;
                });
                auto loader = PodcastResourceLoader::create(server.url("/e.mp3"), true, folder(), nullptr, smallChunks());
                ASSERT_TRUE(loader);
                {
                    std::lock_guard guard(currentLock);
                    current = loader;
                }
                local.attach(*loader);
                loader->waitFor(1, 0, 4096);
                loader->start();
                if (times == 1) {
                    ASSERT_TRUE(waitUntil([&] { return local.completions() > 0 || local.failure(); }));
                    EXPECT_FALSE(local.failure()) << local.failureMessage().toStdString();
                    EXPECT_TRUE(readThrough(*loader, 0, total) == content);
                } else if (which.first <= 2) {
                    ASSERT_TRUE(waitUntil([&] { return local.completions() > 0 || local.failure(); }));
                    EXPECT_TRUE(local.failure().has_value());
                    EXPECT_EQ(local.completions(), 0);
                } else {
                    ASSERT_TRUE(waitUntil(
                        [&] { return loader->isLost(which.first) || local.completions() > 0 || local.failure(); }));
                    EXPECT_TRUE(loader->isLost(which.first));
                    EXPECT_FALSE(local.failure()) << local.failureMessage().toStdString();
                    EXPECT_FALSE(loader->lostReason().isEmpty());
                    EXPECT_TRUE(readThrough(*loader, 0, which.first) == content.left(which.first));
                    EXPECT_EQ(readThrough(*loader, which.first, 16, 2), QByteArray());
                }
                loader->endWait(1);
                // One ask more than the breaks: never a third try.
                EXPECT_EQ(asks(), 2);
                loader->cancel();
                {
                    std::lock_guard guard(currentLock);
                    current.reset();
                }
                loader.reset();
            }
        }
    }
}

// A host that dies at 40 % of the file: what came before plays, the range
// holding the dead byte is tried three times, and a read of its bytes ends
// there, with the reason kept.
TEST_F(PodcastResourceLoaderTest, ARangeThatCannotBeFetchedFailsOnlyTheReadThatNeedsIt) {
    const QByteArray content = episodeBytes(2 * 1024 * 1024);
    const qint64 dead = content.size() * 4 / 10;
    test::RangeHost server(content);
    server.closeFromByte = dead;
    auto loader = make(server.url(), true, smallChunks());
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return loader->isLost(dead) || reports.failure().has_value(); }));
    EXPECT_FALSE(reports.failure().has_value()) << reports.failureMessage().toStdString();
    EXPECT_TRUE(readThrough(*loader, 0, dead, 1) == content.left(dead));
    EXPECT_EQ(readThrough(*loader, dead - 4, 10, 2), QByteArray());
    EXPECT_FALSE(loader->isLost(dead - 1));
    EXPECT_EQ(loader->lostReason(), QStringLiteral("The network connection was lost."));
    EXPECT_EQ(reports.failureCount(), 0);
    // The range holding the dead byte was tried three times, the last two
    // from the dead byte on, and no range more than three times. Which
    // ranges after it were begun before it was given up depends on the order
    // of the answers.
    int holdingDead = 0;
    for (const auto& [end, firsts] : triesByRange(*loader)) {
        EXPECT_LE(firsts.size(), 3u) << end;
        if (firsts.front() < dead && dead < end) {
            ++holdingDead;
            EXPECT_EQ(firsts.size(), 3u);
            EXPECT_LE(firsts.back(), dead);
        }
    }
    EXPECT_EQ(holdingDead, 1);
    EXPECT_EQ(reports.completions(), 0);
}

TEST_F(PodcastResourceLoaderTest, AFullDiskFailsTheLoad) {
    test::SmallFileSystem small(test::SmallFileSystem::Kind::tmpfs, 256);
    if (!small.isMounted())
        GTEST_SKIP() << small.whyNot().toStdString();
    EpisodeServer server(episodeBytes(1024 * 1024));
    auto loader = PodcastResourceLoader::create(server.url(), true, small.path());
    ASSERT_TRUE(loader);
    reports.attach(*loader);
    loader->start();
    ASSERT_TRUE(waitUntil([&] { return reports.failure() || reports.completions() > 0; }));
    EXPECT_EQ(reports.failure(), Failure::Code::cache);
    loader->cancel();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(loader->cacheFilePath()); }));
}

TEST_F(PodcastResourceLoaderTest, LeftoverCacheFilesAreRemoved) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const char* name : {"A.cache", "B.cache", "keep.txt"}) {
        QFile f(QDir(folder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_EQ(PodcastResourceLoader::removeLeftoverCacheFiles(folder(), QDateTime::currentDateTimeUtc().addSecs(5)), 2);
    EXPECT_TRUE(QFile::exists(QDir(folder()).filePath(QStringLiteral("keep.txt"))));
    // Files written after the cut-off stay (a load running meanwhile).
    QFile fresh(QDir(folder()).filePath(QStringLiteral("C.cache")));
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    fresh.close();
    EXPECT_EQ(PodcastResourceLoader::removeLeftoverCacheFiles(folder(), QDateTime::currentDateTimeUtc().addSecs(-60)),
              0);
}

}  // namespace
}  // namespace corvanel
