/*
 * Keeps the user's consent in the settings and lets one question at a time be put to the user. The
 * first caller of requestAuthorization() runs the prompt, while later callers suspend in a shared
 * list and are resumed with the same answer. The prompt and the open question are process-wide
 * statics without a lock, so this belongs on the main thread.
 */
#include "platform/speech/SpeechAuthorization.h"

#include "platform/defaults/UserDefaults.h"

#include <QEventLoop>
#include <QPointer>
#include <memory>
#include <vector>

namespace corvanel {
namespace {

SpeechAuthorization::Prompt& installedPrompt() {
    static SpeechAuthorization::Prompt prompt;
    return prompt;
}

// The open question and whoever waits for its answer.
struct OpenRequest {
    bool open = false;
    std::vector<std::function<void(SpeechAuthorization::Status)>> waiters;
};
OpenRequest& openRequest() {
    static OpenRequest request;
    return request;
}

// Resumes when the open question is answered.
struct AnswerAwaiter {
    SpeechAuthorization::Status result = SpeechAuthorization::Status::notDetermined;
    bool await_ready() const noexcept { return false; }
    // The awaiter lives in the frame of the suspended coroutine, so the stored callback can write
    // the result there before resuming it.
    void await_suspend(std::coroutine_handle<> handle) {
        openRequest().waiters.push_back([this, handle](SpeechAuthorization::Status status) {
            result = status;
            handle.resume();
        });
    }
    SpeechAuthorization::Status await_resume() const noexcept { return result; }
};

}  // namespace

SpeechAuthorization::Status SpeechAuthorization::status() {
    const auto value = UserDefaults::standard().stringValue(kConsentKey);
    if (value == QStringLiteral("granted"))
        return Status::authorized;
    if (value == QStringLiteral("denied"))
        return Status::denied;
    // An absent setting and an unknown text both count as not asked yet.
    return Status::notDetermined;
}

void SpeechAuthorization::setStatus(Status status) {
    if (status == Status::authorized)
        UserDefaults::standard().setValue(kConsentKey, QStringLiteral("granted"));
    else if (status == Status::denied || status == Status::restricted)
        UserDefaults::standard().setValue(kConsentKey, QStringLiteral("denied"));
    else
        UserDefaults::standard().remove(kConsentKey);
}

void SpeechAuthorization::setPrompt(Prompt prompt) { installedPrompt() = std::move(prompt); }

QCoro::Task<SpeechAuthorization::Status> SpeechAuthorization::requestAuthorization() {
    const Status current = status();
    if (current != Status::notDetermined)
        co_return current;
    OpenRequest& request = openRequest();
    if (request.open) {
        AnswerAwaiter awaiter;
        const Status shared = co_await awaiter;
        co_return shared;
    }
    // A copy is run, so replacing the prompt during the question does not destroy the function
    // being executed.
    Prompt prompt = installedPrompt();
    if (!prompt)
        co_return Status::notDetermined;
    request.open = true;
    bool granted = false;
    try {
        QCoro::Task<bool> asking = prompt();
        granted = co_await asking;
    } catch (...) {
        // A prompt that throws counts as a refusal, and the code below still closes the question
        // and wakes the waiters.
        granted = false;
    }
    // A decision taken elsewhere while the question was open (Preferences)
    // stands; otherwise the answer is kept.
    if (status() == Status::notDetermined)
        setStatus(granted ? Status::authorized : Status::denied);
    const Status answer = status();
    request.open = false;
    // The list is moved out and the question closed first, because a resumed caller may ask again
    // and add to the list during this loop.
    auto waiters = std::move(request.waiters);
    request.waiters.clear();
    for (auto& waiter : waiters)
        waiter(answer);
    co_return answer;
}

}  // namespace corvanel
