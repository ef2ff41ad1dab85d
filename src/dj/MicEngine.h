#pragma once

#include <QString>
#include <functional>

namespace corvanel {

// Live speech recognition from a microphone. Main thread; the handlers run
// on the main thread.
class MicEngine {
public:
    using TextHandler = std::function<void(const QString&)>;
    virtual ~MicEngine() = default;
    // Listens until stop() or cancel(); `onPartial` hears the words so far.
    // `onFinal` hears the final text once, after stop() or when the input fails.
    virtual void start(TextHandler onPartial, TextHandler onFinal) = 0;
    // Closes the input; the final text follows.
    virtual void stop() = 0;
    // Closes the input; nothing follows.
    virtual void cancel() = 0;
};

}  // namespace corvanel
