// AI providers: the SSE reader, the first token over loopback, the
// explanation caches, a long streamed reply and the key read.
#include "BenchSupport.h"

#include "ai/AIResponseCache.h"
#include "ai/CloudAIProvider.h"
#include "ai/AccountSecrets.h"
#include "ai/LearningExplanationInput.h"
#include "ai/OpenAICompatibleTransport.h"
#include "ai/ServerSentEvents.h"
#include "model/SettingsManager.h"
#include "platform/net/HttpSession.h"
#include "platform/notify/Console.h"
#include "platform/secrets/SecretStore.h"
#include "support/LoopbackHttpServer.h"
#include "support/SecretServiceTestServer.h"

#include <QCoreApplication>
#include <fstream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace corvanel;

namespace {

const QString kAccount = QStringLiteral("com.corvanel.cloud-ai-key");

class BenchPrompting final : public LearningExplanationPrompting {
public:
    LearningExplanationPrompt buildPrompt(const LearningExplanationInput& input, const QString& language) const override {
        // The key depends only on language and source text, so equal inputs share a cache entry;
        // "en" and "long" give "key:en:long".
        return {QStringLiteral("key:") + language + u':' + input.sourceText, QStringLiteral("SYSTEM"), input.sourceText};
    }
    bool hasExplainableContent(const LearningExplanationInput&) const override { return true; }
    bool hasRecognizableMetadata(const LearningExplanationTrackInfo&) const override { return false; }
};

// The text goes into the JSON unescaped, so it must hold no quotes, backslashes or line breaks.
// The empty line at the end closes the event.
QByteArray chatEvent(const QByteArray& text) {
    return "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
           text + "\"},\"finish_reason\":null}]}\n\n";
}

// Sorts its own copy, so callers keep their order. The list must not be empty; with 50 values it
// returns the one at index 25, the upper middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Drives the event loop on this thread until the condition holds. There is no time limit, so the
// condition must also come true when the awaited work fails.
void waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void benchSse() {
    QByteArray body;
    const QByteArray event = chatEvent("some words of a reply");
    // Whole events are added until the body reaches 64 MiB, so it ends on an event boundary at or
    // just past that size.
    while (body.size() < (qint64(64) << 20))
        body += event;
    // Events are cut across these 16 KiB reads, so both the parser and the line split must carry
    // an unfinished piece from one read to the next.
    constexpr qsizetype kRead = 16 * 1024;
    const auto seconds = [](auto&& fn) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> ours, split;
    qsizetype events = 0, lines = 0;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(seconds([&] {
            SSEDataParser parser;
            for (qsizetype at = 0; at < body.size(); at += kRead)
                parser.consume(body.constData() + at, std::min(kRead, body.size() - at),
                               [&](const QByteArray& data) { events += data.size() > 0; });
            parser.finish([&](const QByteArray&) { ++events; });
        }));
        split.push_back(seconds([&] {
            QByteArray carry;
            for (qsizetype at = 0; at < body.size(); at += kRead) {
                carry += body.mid(at, kRead);
                QList<QByteArray> parts = carry.split('\n');
                // The part after the last line break is an unfinished line, or empty if the read
                // ended on a break; it waits for the next read and is not counted yet.
                carry = parts.takeLast();
                lines += parts.size();
            }
        }));
    }
    const double mb = double(body.size()) / (1 << 20);
    bench::report("ai.sse.mb_s", mb / median(ours));
    // Split time over parser time: 0.6 s against 0.3 s gives 2, so a higher figure means a faster
    // parser.
    bench::report("ai.sse.ratio", median(split) / median(ours));
    if (events == 0 || lines == 0)
        std::fprintf(stderr, "nothing parsed\n");
}

void benchFirstToken(test::LoopbackHttpServer& server) {
    server.on(u"/v1/chat/completions"_qs, [](const test::RecordedRequest&) {
        test::HttpResponse response;
        response.headers = {{"Content-Type", "text/event-stream"}};
        // Held by shared pointer because the stream function may be copied, and every copy must
        // see the same count. The first call sends the token and the end mark, the second ends the
        // body.
        auto sent = std::make_shared<int>(0);
        response.stream = [sent]() -> std::optional<QByteArray> {
            if ((*sent)++ > 0)
                return std::nullopt;
            return chatEvent("first") + "data: [DONE]\n\n";
        };
        return response;
    });
    OpenAICompatibleTransport transport(server.baseUrl() + QStringLiteral("/v1"), u"m"_qs, false);
    std::vector<double> ours, bare;
    QNetworkAccessManager manager;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer timer;
        timer.start();
        AsyncStream<QString> stream = transport.stream({{{u"role"_qs, u"user"_qs}, {u"content"_qs, u"hi"_qs}}}, false);
        bool got = false;
        auto reader = [&]() -> QCoro::Task<> {
            auto next = stream.next();
            // Set once the stream yields anything, its end included, so an empty reply also ends
            // the wait.
            got = (co_await next).has_value() || true;
        };
        QCoro::Task<> reading = reader();
        waitUntil([&] { return got; });
        ours.push_back(timer.nsecsElapsed() / 1e6);
        // Handles events still queued from the first request, so they do not run inside the bare
        // request's time.
        QCoreApplication::processEvents();

        // The reference posts to the same handler and stops at the first readable bytes, without
        // parsing them, so the difference between the two is what the transport adds.
        timer.restart();
        QNetworkRequest request(server.url(u"/v1/chat/completions"_qs));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = manager.post(request, QByteArray("{\"model\":\"m\",\"stream\":true}"));
        bool ready = false;
        QObject::connect(reply, &QNetworkReply::readyRead, [&] { ready = true; });
        waitUntil([&] { return ready; });
        bare.push_back(timer.nsecsElapsed() / 1e6);
        reply->abort();
        reply->deleteLater();
        QCoreApplication::processEvents();
    }
    bench::report("ai.first_token.ms", median(ours));
    bench::report("ai.first_token.overhead_ms", median(ours) - median(bare));
}

void benchCache(const QString& dir) {
    AIResponseCache memory(500);
    AIExplanationPersistentCache disk(dir + QStringLiteral("/AIExplanationCache"));
    CloudAIProvider provider(std::make_shared<OpenAICompatibleTransport>(u"https://127.0.0.1"_qs, u"m"_qs, false),
                             memory, &disk, u"scope"_qs);
    const Explanation explanation{QString(600, u'b'), QString(300, u'c'), {QString(50, u'k'), QString(50, u'l')}};
    for (int i = 0; i < 500; ++i) {
        const QString key = provider.scopedCacheKey(QStringLiteral("request ") + QString::number(i));
        memory.store(encodeExplanation(explanation), key);
        disk.save(key, explanation);
    }
    const QString key = provider.scopedCacheKey(u"request 250"_qs);
    std::vector<double> hits, diskHits;
    for (int round = 0; round < 15; ++round) {
        // One memory lookup is too short to time well, so 2000 share one measurement and the time
        // is divided by 2000. This loop comes before the one that clears the memory cache.
        const auto start = std::chrono::steady_clock::now();
        int found = 0;
        for (int i = 0; i < 2000; ++i)
            found += provider.cachedExplanation(key).has_value();
        hits.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / 2000);
        std::vector<double> one;
        for (int i = 0; i < 50; ++i) {
            // Emptied outside the timed part, before each lookup, so that the answer has to come
            // from disk.
            memory.clear();
            const auto t = std::chrono::steady_clock::now();
            found += provider.cachedExplanation(key).has_value();
            one.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
        }
        diskHits.push_back(median(one));
        // 2000 memory lookups and 50 disk lookups, all of which must find the entry.
        if (found != 2050)
            std::fprintf(stderr, "cache missed\n");
    }
    bench::report("ai.cache.hit_ns", median(hits));
    bench::report("ai.cache.disk_hit_us", median(diskHits));
}

void benchLongReply(test::LoopbackHttpServer& server) {
    constexpr qint64 kBytes = qint64(10) << 20;
    // 10 MiB in deltas of 64 bytes makes 163840 events, sent in 640 batches of 256.
    constexpr int kDelta = 64;
    server.on(u"/v1/chat/completions"_qs, [](const test::RecordedRequest&) {
        test::HttpResponse response;
        response.headers = {{"Content-Type", "text/event-stream"}};
        auto sent = std::make_shared<qint64>(0);
        response.stream = [sent]() -> std::optional<QByteArray> {
            if (*sent >= kBytes)
                return std::nullopt;
            QByteArray batch;
            // 63 letters and a space make up the 64 bytes counted for each delta; the JSON around
            // them is not counted. The total is a multiple of 64, so the count lands exactly on
            // kBytes.
            for (int i = 0; i < 256 && *sent < kBytes; ++i, *sent += kDelta)
                batch += chatEvent(QByteArray(kDelta - 1, 'x') + ' ');
            if (*sent >= kBytes)
                batch += "data: [DONE]\n\n";
            return batch;
        };
        return response;
    });
    AIResponseCache memory(500);
    CloudAIProvider provider(std::make_shared<OpenAICompatibleTransport>(server.baseUrl() + QStringLiteral("/v1"), u"m"_qs, false),
                             memory, nullptr, u"scope"_qs);
    // The peak restarts from the current resident size, so the earlier
    // benchmarks' peaks do not hide this one's.
    {
        // The inner block closes the file, so the write reaches the kernel before the starting
        // size is read.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long rssBefore = bench::procStatusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    AsyncStream<ExplanationStreamUpdate> stream = provider.explanationStream(
        LearningExplanationInput::transcriptInput(u"long"_qs, u"en"_qs, std::nullopt), true);
    bool done = false;
    qsizetype finalSize = 0;
    int updates = 0;
    auto reader = [&]() -> QCoro::Task<> {
        try {
            for (;;) {
                auto next = stream.next();
                std::optional<ExplanationStreamUpdate> update = co_await next;
                if (!update)
                    break;
                ++updates;
                if (update->isFinal)
                    finalSize = update->rawText.size();
                // The sleep holds the thread that also runs the event loop, so arriving data waits
                // meanwhile. It counts in the reported time: 200 updates add about 1 s.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the consumer's work
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "long reply failed: %s\n", e.what());
        }
        // Reached after a normal end and after a caught exception, so waitUntil returns either
        // way.
        done = true;
    };
    QCoro::Task<> reading = reader();
    waitUntil([&] { return done; });
    std::printf("# %d updates for %lld bytes\n", updates, qlonglong(finalSize));
    bench::report("ai.stream_10mb.s", timer.nsecsElapsed() / 1e9);
    bench::report("ai.stream_10mb.peak_mb", (bench::procStatusKiB("VmHWM") - rssBefore) / 1024.0);
    // The text is plain ASCII, so its character count must equal the bytes sent; a broken or
    // shortened reply shows up here.
    if (finalSize != kBytes)
        std::fprintf(stderr, "final text of %lld characters after %d updates\n", qlonglong(finalSize), updates);
}

void benchKeyring() {
    test::SecretServiceTestServer service;
    if (!service.isRunning()) {
        std::fprintf(stderr, "no Secret Service for the key read\n");
        return;
    }
    // Written through a temporary store, so the stores timed below have not handled the key
    // before.
    LibsecretSecretStore().store(kAccount, "sk-bench-key");
    const auto micros = [](auto&& fn) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> first, reads;
    bool found = true;
    try {
        for (int session = 0; session < 10; ++session) {
            // A new store, as at launch: nothing read yet.
            SecretStore::setShared(std::make_unique<LibsecretSecretStore>());
            // The first read of a new store is kept apart from the 100 that follow, so any setup
            // cost of first use shows up in its own figure.
            first.push_back(micros([&] { found &= AccountSecrets::load(kAccount).has_value(); }));
            for (int i = 0; i < 100; ++i)
                reads.push_back(micros([&] { found &= AccountSecrets::load(kAccount).has_value(); }));
        }
    } catch (const AccountSecretError& e) {
        std::fprintf(stderr, "key read failed: %s\n", e.what());
        // Leaves before the reports, so a failed session yields no figures.
        return;
    }
    if (!found)
        std::fprintf(stderr, "key not found\n");
    bench::report("ai.keyring.first_read_us", median(first));
    bench::report("ai.keyring.read_us", median(reads));
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);
    // Drops console messages, so writing them out does not add to the timings.
    Console::setSink([](const QString&) {});
    auto store = std::make_unique<InMemorySecretStore>();
    store->items.insert(kAccount, "sk-bench");
    SecretStore::setShared(std::move(store));
    LearningExplanationPrompting::install(std::make_unique<BenchPrompting>());
    SettingsManager::shared().setAppLanguage(u"en"_qs);

    benchSse();
    test::LoopbackHttpServer server;
    benchFirstToken(server);
    benchCache(home.path());
    benchLongReply(server);
    // Drops the in-memory store, so that the keyring benchmark reads only through the stores it
    // installs itself.
    SecretStore::setShared(nullptr);
    benchKeyring();
    return 0;
}
