#pragma once
// Shared set-up of the AI tests: a key in a store in memory, settings that
// point at a loopback server, an online network, scripted explain prompts.

#include "ai/CloudAIConfiguration.h"
#include "ai/CloudTransport.h"
#include "ai/AccountSecrets.h"
#include "ai/LearningExplanationInput.h"
#include "ai/SystemLanguageModel.h"
#include "platform/defaults/UserDefaults.h"
#include "ai/Explanation.h"
#include "model/NetworkStatusMonitor.h"
#include "model/SettingsManager.h"
#include "platform/dispatch/AsyncStream.h"
#include "platform/secrets/SecretStore.h"
#include "support/EventLoopWait.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/LoopbackHttpServer.h"

#include <QCoro/QCoroTask>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace corvanel::test {

inline const QString kTestKey = QStringLiteral("sk-test-DISTINCTIVE-9f3a7c");

// Explain prompts made from the input's text, so tests can see them.
class ScriptedPrompting final : public LearningExplanationPrompting {
public:
    bool explainable = true;
    bool recognizable = false;
    LearningExplanationPrompt buildPrompt(const LearningExplanationInput& input,
                                          const QString& interfaceLanguage) const override {
        return {QStringLiteral("key:") + interfaceLanguage + u':' + input.sourceText, QStringLiteral("SYSTEM"),
                QStringLiteral("EXPLAIN ") + input.sourceText};
    }
    bool hasExplainableContent(const LearningExplanationInput& input) const override {
        return explainable && !input.sourceText.trimmed().isEmpty();
    }
    bool hasRecognizableMetadata(const LearningExplanationTrackInfo&) const override { return recognizable; }
};

// Chunks handed to the server one by one as the test releases them (or all
// at once when `paced` is false); the stream ends after the last.
class PacedChunks {
public:
    explicit PacedChunks(QList<QByteArray> chunks, bool paced = false) : chunks_(chunks.begin(), chunks.end()) {
        if (!paced)
            released_ = chunks_.size();
    }
    void release(int count = 1) {
        std::lock_guard lock(mutex_);
        released_ += count;
        wake_.notify_all();
    }
    void releaseAll() { release(1 << 20); }
    std::optional<QByteArray> next() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return released_ > 0 || chunks_.empty(); });
        if (chunks_.empty())
            return std::nullopt;
        --released_;
        QByteArray chunk = chunks_.front();
        chunks_.pop_front();
        return chunk;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> chunks_;
    qsizetype released_ = 0;
};

inline HttpResponse sseResponse(std::shared_ptr<PacedChunks> chunks) {
    HttpResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    response.stream = [chunks] { return chunks->next(); };
    return response;
}

// Serves `chunks` as a fresh event stream to every request of `path`.
inline void serveEvents(LoopbackHttpServer& server, const QString& path, QList<QByteArray> chunks) {
    server.on(path, [chunks](const RecordedRequest&) { return sseResponse(std::make_shared<PacedChunks>(chunks)); });
}

inline QByteArray sse(const QByteArray& data) { return "data: " + data + "\n\n"; }
inline QByteArray chatDelta(const QString& text) {
    json::Json event = {{"choices", json::Json::array({{{"delta", {{"content", text.toStdString()}}}}})}};
    return sse(QByteArray::fromStdString(event.dump()));
}

// An event stream that sends `first`, then keeps writing keep-alive comments
// until a write finds the client gone (then `*gone` is true). A fixed number
// of writes could all fit in the socket buffers before the client closes.
// `gone` is shared with the server's thread, which may outlive the test body.
inline HttpResponse writeUntilClientGone(QByteArray first, std::shared_ptr<std::atomic<bool>> gone) {
    auto sentFirst = std::make_shared<std::atomic<bool>>(false);
    HttpResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    response.stream = [first, gone, sentFirst]() -> std::optional<QByteArray> {
        if (!sentFirst->exchange(true))
            return first;
        if (*gone)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return QByteArray(": keep-alive\n\n");
    };
    response.onClientGone = [gone] { *gone = true; };
    return response;
}

// Takes the first value of `stream`, turning the event loop; true when one came.
template <class T>
QCoro::Task<> takeOneValue(AsyncStream<T>& stream, bool& got) {
    typename AsyncStream<T>::NextAwaiter next = stream.next();
    std::optional<T> value = co_await next;
    got = value.has_value();
}
template <class T>
bool takeFirstValue(AsyncStream<T>& stream) {
    bool got = false;
    QCoro::Task<> reading = takeOneValue(stream, got);
    runEventsUntil([&] { return got; });
    return got;
}

class AITest : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = std::make_unique<InMemorySecretStore>();
        secrets = store.get();
        secrets->items.insert(QStringLiteral("com.corvanel.cloud-ai-key"), kTestKey.toUtf8());
        SecretStore::setShared(std::move(store));
        auto monitor = std::make_unique<FakeNetworkPathMonitor>();
        network = monitor.get();
        NetworkStatusMonitor::setShared(std::make_unique<NetworkStatusMonitor>(std::move(monitor)));
        auto prompting = std::make_unique<ScriptedPrompting>();
        prompts = prompting.get();
        LearningExplanationPrompting::install(std::move(prompting));
        SettingsManager& settings = SettingsManager::shared();
        settings.setAiProvider(QStringLiteral("custom"));
        settings.setAiBaseURL(server.baseUrl() + QStringLiteral("/v1"));
        settings.setAiModel(QStringLiteral("test-model"));
        settings.setAiProviderMode(QStringLiteral("auto"));
        settings.setAppLanguage(QStringLiteral("en"));
        UserDefaults::standard().remove(SystemLanguageModel::baseURLKey());
        UserDefaults::standard().remove(SystemLanguageModel::modelNameKey());
        // The key in the store above is not bound to any address yet; each
        // test's server has a port of its own.
        UserDefaults::standard().remove(CloudAIConfiguration::keyOriginSettingKey());
        UserDefaults::standard().remove(CloudAIConfiguration::keyHostSettingKey());
    }
    void TearDown() override {
        cloud::setIdleTimeoutSeconds(30);
        LearningExplanationPrompting::install(nullptr);
        NetworkStatusMonitor::setShared(nullptr);
        SecretStore::setShared(nullptr);
    }

    // The key changes as the app changes it: through the keychain, which keeps
    // what it has read for the session.
    static void storeKey(const QString& value) { AccountSecrets::save(CloudAIConfiguration::secretAccount(), value); }
    static void removeKey() { AccountSecrets::remove(CloudAIConfiguration::secretAccount()); }
    // A store that fails every call from now on.
    void failKeyStoreWith(int status) {
        auto store = std::make_unique<InMemorySecretStore>();
        store->failWith = status;
        secrets = store.get();
        SecretStore::setShared(std::move(store));
    }

    void goOffline() {
        network->deliver(false);
        runEventsUntil([] { return NetworkStatusMonitor::shared().isOffline(); });
    }

    LoopbackHttpServer server;
    InMemorySecretStore* secrets = nullptr;
    FakeNetworkPathMonitor* network = nullptr;
    ScriptedPrompting* prompts = nullptr;
};

// Reads a stream to its end: the values, and the failure it ended with.
template <class T>
struct Drained {
    QList<T> values;
    std::exception_ptr error;
};

template <class T>
QCoro::Task<> drainInto(AsyncStream<T>& stream, Drained<T>& out, std::function<void(const T&)> each) {
    try {
        for (;;) {
            auto next = stream.next();
            std::optional<T> value = co_await next;
            if (!value)
                break;
            if (each)
                each(*value);
            out.values.append(std::move(*value));
        }
    } catch (...) {
        out.error = std::current_exception();
    }
}

// Drains `stream` on the event loop; `each` runs after every value (a test
// paces the server from there).
template <class T>
Drained<T> drain(AsyncStream<T>& stream, std::function<void(const T&)> each = nullptr) {
    Drained<T> out;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        QCoro::Task<> draining = drainInto(stream, out, each);
        co_await draining;
        done = true;
    };
    QCoro::Task<> running = runner();
    runEventsUntil([&] { return done; }, 60000);
    return out;
}

}  // namespace corvanel::test
