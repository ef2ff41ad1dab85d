#pragma once

#include "platform/dispatch/CancellationError.h"
#include "platform/speech/SpeechEngine.h"

#include <QFileInfo>
#include <QThread>
#include <functional>
#include <mutex>

namespace corvanel::test {

// A speech engine that answers as its script says; records every call.
// recognize() runs on the transcriber's workers, so the record is locked.
class ScriptedSpeechEngine final : public SpeechEngine {
public:
    struct Call {
        QString fileName;
        QString locale;
        double spanStart = 0;
        double spanEnd = 0;
    };
    // Gives the pieces for a call or throws; runs on a worker.
    using Script = std::function<std::vector<SpeechPiece>(const SpeechRecognitionRequest&, const Call&)>;

    explicit ScriptedSpeechEngine(QStringList locales = {QStringLiteral("en-US")}, Script script = {})
        : locales_(std::move(locales)), script_(std::move(script)) {}

    QString name() const override { return QStringLiteral("Scripted"); }
    QStringList locales() const override { return locales_; }
    void setScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    std::vector<SpeechPiece> recognize(const SpeechRecognitionRequest& request) override {
        Call call{QFileInfo(request.path).fileName(), request.locale, request.spanStart, request.spanEnd};
        Script script;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            script = script_;
        }
        if (!script)
            return {};
        return script(request, call);
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    QStringList calledFiles() const {
        QStringList out;
        for (const Call& c : calls())
            out << c.fileName;
        return out;
    }

    // Blocks the calling worker until the request's token is cancelled.
    static void waitForCancel(const SpeechRecognitionRequest& request) {
        while (!request.token.isCancelled())
            QThread::msleep(2);
    }

private:
    QStringList locales_;
    mutable std::mutex mutex_;
    Script script_;
    std::vector<Call> calls_;
};

}  // namespace corvanel::test
