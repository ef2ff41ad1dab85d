/*
 * Runs lyrics tests against the real manager and cache store while the answers, the network state
 * and the time are scripted. A test fills a provider list through the fixture, moves it into a
 * manager that the fixture owns, then drives lookups by moving the fake clock and draining the
 * event loop. Providers added this way write to one shared journal, so the order of requests
 * across providers can be checked. Managers and stores have to go before the shared network
 * monitor is taken down, which the fixture's destructor sees to.
 */
#pragma once
// A scripted lyrics provider and the pieces the lyrics manager and its parts' tests share.

#include "lyrics/LyricsIdentifier.h"
#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "model/NetworkStatusMonitor.h"
#include "model/Track.h"
#include "platform/dispatch/AsyncSleep.h"
#include "platform/files/AppPaths.h"
#include "support/AwaitTask.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvanel::test {

// Answers from a script; records every request ("<provider>:<title>").
class ScriptedProvider : public LyricsProviderProtocol {
public:
    using Script = std::function<QList<Lyrics>(const LyricsSearchRequest&)>;

    // The journal is borrowed and must outlive the provider. With null, requests are still kept in
    // the provider's own list.
    ScriptedProvider(QString name, Script script, QStringList* journal = nullptr)
        : name_(std::move(name)), script_(std::move(script)), journal_(journal) {}

    QString name() const override { return name_; }
    // Packs both texts into a request and goes through the other overload, so either way in is
    // recorded once and meets the same delay.
    QCoro::Task<QList<Lyrics>> searchLyrics(QString title, QString artist, CancellationToken token = {}) override {
        LyricsSearchRequest r;
        r.title = title;
        r.artist = artist;
        QCoro::Task<QList<Lyrics>> inner = searchLyrics(r, token);
        co_return co_await inner;
    }
    // The request is taken by value, so the coroutine keeps its own copy while it waits. It is
    // recorded before the wait, which lets a test see that a provider was asked while its answer
    // is still pending.
    QCoro::Task<QList<Lyrics>> searchLyrics(LyricsSearchRequest request, CancellationToken token = {}) override {
        requests << request;
        if (journal_)
            *journal_ << name_ + u':' + request.title;
        if (delay > 0) {
            // A provider that ignores cancellation answers late.
            QCoro::Task<bool> wait = sleepFor(delay, honourCancellation ? token : CancellationToken());
            co_await wait;
        }
        // The result of the wait is dropped, so the script still answers after a wait that ended
        // early. An exception from the script reaches whoever awaits the task.
        co_return script_(request);
    }

    QList<LyricsSearchRequest> requests;
    double delay = 0;  // seconds on the shared clock
    bool honourCancellation = true;

private:
    QString name_;
    Script script_;
    QStringList* journal_;
};

// Line i starts at 1.0 + step * i: three texts with the default step start at 1, 3 and 5 seconds.
inline Lyrics makeLyrics(const QStringList& texts, double step = 2.0, const QString& source = QStringLiteral("Fake")) {
    Lyrics l;
    l.id = QStringLiteral("temp_1");
    for (qsizetype i = 0; i < texts.size(); ++i)
        l.lines << LyricLine{1.0 + step * double(i), texts[i], std::nullopt};
    l.source = source;
    return l;
}

inline Lyrics songLyrics(const QString& word = QStringLiteral("la")) {
    return makeLyrics({word + QStringLiteral(" one"), word + QStringLiteral(" two"), word + QStringLiteral(" three")});
}

// A null title or artist is left unset, while an empty one is set. Each track gets a new id, so
// two tracks with the same title and artist still differ there.
inline std::shared_ptr<Track> makeTrack(const QString& title, const QString& artist = QStringLiteral("Singer"),
                                        double duration = 200, const QString& path = QString()) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    if (!title.isNull())
        t->setTitle(title);
    if (!artist.isNull())
        t->setArtist(artist);
    t->setDuration(duration);
    t->setFileURLString(path.isNull() ? QStringLiteral("/music/") + title + QStringLiteral(".mp3") : path);
    return t;
}

// A file that cannot be opened reads as empty, just like an empty file.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Fresh lyrics folders, a fake clock and a fake network for each test.
class LyricsManagerFixture : public ::testing::Test {
public:
    LyricsManagerFixture() {
        QDir(AppPaths::dataDir() + QStringLiteral("/Lyrics")).removeRecursively();
        auto fake = std::make_unique<FakeNetworkPathMonitor>();
        // Taken before ownership moves to the monitor; the pointer is good until the shared
        // monitor is replaced.
        network = fake.get();
        NetworkStatusMonitor::setShared(std::make_unique<NetworkStatusMonitor>(std::move(fake)));
        clock.setWallClock(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC));
    }
    // Members are destroyed only after this body, so without the explicit clearing the managers
    // and stores would outlive the shared monitor.
    ~LyricsManagerFixture() override {
        managers.clear();
        stores.clear();
        NetworkStatusMonitor::setShared(nullptr);
    }

    // A manager over the given providers (none: an empty list).
    LyricsManager& manager(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers = {}) {
        // Held by pointer, so references handed out earlier stay valid when the vector grows.
        managers.push_back(std::make_unique<LyricsManager>(std::move(providers)));
        return *managers.back();
    }
    // A lyrics folder store of its own, without a manager.
    LyricsCacheStore& store() {
        stores.push_back(std::make_unique<LyricsCacheStore>());
        return *stores.back();
    }
    // Call this before the list is moved into a manager. The returned pointer does not own the
    // provider; it is for setting the delay and reading the requests.
    ScriptedProvider* addProvider(std::vector<std::unique_ptr<LyricsProviderProtocol>>& list, const QString& name,
                                  ScriptedProvider::Script script) {
        auto p = std::make_unique<ScriptedProvider>(name, std::move(script), &journal);
        ScriptedProvider* raw = p.get();
        list.push_back(std::move(p));
        return raw;
    }
    void goOffline() {
        network->deliver(false);
        drainEvents();
    }
    QString lyricsDir() const { return AppPaths::dataDir() + QStringLiteral("/Lyrics"); }
    QString blacklistDir() const { return lyricsDir() + QStringLiteral("/.blacklist"); }

    // Runs a lookup to its end, moving the fake clock past any throttle wait.
    void load(LyricsManager& m, const Track& t) {
        bool done = false;
        QCoro::Task<> task = m.loadLyrics(t);
        QCoro::connect(std::move(task), &m, [&done] { done = true; });
        // At most 200 steps of 0.25 s, so 50 seconds of fake time. Draining after each step lets
        // woken coroutines go on before the clock moves again.
        for (int i = 0; i < 200 && !done; ++i) {
            clock.advance(0.25);
            drainEvents();
        }
        // A failure here leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(done);
    }

    FakeClock clock;
    FakeNetworkPathMonitor* network = nullptr;
    QStringList journal;
    std::vector<std::unique_ptr<LyricsManager>> managers;
    std::vector<std::unique_ptr<LyricsCacheStore>> stores;
};

}  // namespace corvanel::test
