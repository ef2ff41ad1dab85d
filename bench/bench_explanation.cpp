// The explanation window: a 20 KB reply rendered at 720 px, the same reply as
// 4,000 growing snapshots, the first token to its first paint beside a bare
// QNetworkReply, and a cached explanation's window to its first paint.
#include "BenchSupport.h"

#include "ai/AIResponseCache.h"
#include "app/AppContext.h"
#include "learning/LearningExplanationInput.h"
#include "model/SettingsManager.h"
#include "platform/notify/Console.h"
#include "platform/secrets/SecretStore.h"
#include "support/LoopbackHttpServer.h"
#include "ui/learning/ExplanationDetailView.h"
#include "ui/learning/ExplanationRequest.h"
#include "ui/learning/MarkdownBlock.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTextDocument>
#include <cstdio>

using namespace corvanel;

namespace {

const QString kAccount = QStringLiteral("com.corvanel.cloud-ai-key");

class BenchPrompting final : public LearningExplanationPrompting {
public:
    LearningExplanationPrompt buildPrompt(const LearningExplanationInput& input,
                                          const QString& language) const override {
        return {QStringLiteral("key:") + language + u':' + input.sourceText, QStringLiteral("SYSTEM"),
                input.sourceText};
    }
    bool hasExplainableContent(const LearningExplanationInput&) const override { return true; }
    bool hasRecognizableMetadata(const LearningExplanationTrackInfo&) const override { return false; }
};

QString reply20kb() {
    QString text = QStringLiteral("###BREAKDOWN\n");
    for (int i = 0; text.size() < 20 * 1024; ++i)
        text += QStringLiteral(
                    "## Part %1\nThe word **liebe** comes from `lieben`; see [the dictionary](https://e.com/%1) "
                    "for *more* forms.\n- **ich** is the first person\n- *dich* is the accusative of du\n\n")
                    .arg(i);
    return text.left(20 * 1024);
}

// Lays the block out and paints it, as the window would.
void layOutAndPaint(MarkdownBlock& block, QImage& canvas) {
    (void)block.document()->documentLayout()->documentSize();
    QPainter painter(&canvas);
    block.render(&painter);
}

void benchMarkdown() {
    const QString reply = reply20kb();
    QImage canvas(720, 4000, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> whole;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        MarkdownBlock block;
        block.resize(720, 100);
        block.setRaw(reply);
        layOutAndPaint(block, canvas);
        whole.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::report("explain.markdown.20kb_ms", bench::median(whole));

    std::vector<double> streams;
    for (int round = 0; round < 3; ++round) {
        MarkdownBlock block;
        block.resize(720, 100);
        QElapsedTimer timer;
        timer.start();
        constexpr int kSnapshots = 4000;
        for (int i = 1; i <= kSnapshots; ++i) {
            block.setRaw(reply.left(reply.size() * i / kSnapshots));
            (void)block.document()->documentLayout()->documentSize();
        }
        streams.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::report("explain.markdown.stream_ms", bench::median(streams));
}

void waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Set once the explanation text has been painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(ExplanationDetailView* view) : view_(view) {
        block_ = view->findChild<MarkdownBlock*>(QStringLiteral("explanationBlock"));
        block_->viewport()->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !block_->raw().isEmpty())
            painted = true;  // the paint runs right after this filter, before the loop returns
        return QObject::eventFilter(watched, event);
    }

private:
    ExplanationDetailView* view_;
    MarkdownBlock* block_;
};

QByteArray chatEvent(const QByteArray& text) {
    return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text + "\"}}]}\n\n";
}

void benchFirstToken(test::LoopbackHttpServer& server) {
    server.on(u"/v1/chat/completions"_qs, [](const test::RecordedRequest&) {
        test::HttpResponse response;
        response.headers = {{"Content-Type", "text/event-stream"}};
        auto sent = std::make_shared<int>(0);
        response.stream = [sent]() -> std::optional<QByteArray> {
            if ((*sent)++ > 0)
                return std::nullopt;
            return chatEvent("###BREAKDOWN\\nfirst words") + "data: [DONE]\n\n";
        };
        return response;
    });
    const AppContext context = AppContext::current(false);
    std::vector<double> paints, bare, cached;
    QNetworkAccessManager manager;
    for (int i = 0; i < 20; ++i) {
        const LearningExplanationInput input =
            LearningExplanationInput::transcriptInput(QStringLiteral("line %1").arg(i), u"de"_qs, std::nullopt);
        QElapsedTimer timer;
        timer.start();
        {
            ExplanationDetailView view(context, input, u"x"_qs, u"de"_qs, false);
            PaintWatch watch(&view);
            view.resize(720, 640);
            view.show();
            waitUntil([&] { return watch.painted && !view.request().isStreaming(); });
            paints.push_back(timer.nsecsElapsed() / 1e6);
        }
        QCoreApplication::processEvents();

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

        // The same line again: from the memory cache.
        timer.restart();
        {
            ExplanationDetailView view(context, input, u"x"_qs, u"de"_qs, false);
            PaintWatch watch(&view);
            view.resize(720, 640);
            view.show();
            waitUntil([&] { return watch.painted; });
            cached.push_back(timer.nsecsElapsed() / 1e6);
        }
        QCoreApplication::processEvents();
    }
    bench::report("explain.first_token_paint_ms", bench::median(paints));
    bench::report("explain.first_token_reply_ms", bench::median(bare));
    bench::report("explain.first_token_paint.overhead_ms", bench::median(paints) - bench::median(bare));
    bench::report("explain.cached_open_ms", bench::median(cached));
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Console::setSink([](const QString&) {});
    auto store = std::make_unique<InMemorySecretStore>();
    store->items.insert(kAccount, "sk-bench");
    SecretStore::setShared(std::move(store));
    LearningExplanationPrompting::install(std::make_unique<BenchPrompting>());
    test::LoopbackHttpServer server;
    SettingsManager& settings = SettingsManager::shared();
    settings.setAppLanguage(u"en"_qs);
    settings.setAiProvider(u"custom"_qs);
    settings.setAiBaseURL(server.baseUrl() + QStringLiteral("/v1"));
    settings.setAiModel(u"m"_qs);
    settings.setAiProviderMode(u"auto"_qs);

    benchMarkdown();
    benchFirstToken(server);
    return 0;
}
