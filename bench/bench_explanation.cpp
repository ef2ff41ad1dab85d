// The explanation window: a 20 KB reply rendered at 720 px, the same reply as
// 4,000 growing snapshots, the first token to its first paint beside a bare
// QNetworkReply, and a cached explanation's window to its first paint.
#include "BenchSupport.h"

#include "ai/AIResponseCache.h"
#include "ai/LearningExplanationInput.h"
#include "model/SettingsManager.h"
#include "platform/notify/Console.h"
#include "platform/secrets/SecretStore.h"
#include "platform/text/InlineMarkdown.h"
#include "support/LoopbackHttpServer.h"
#include "ui/kit/AppContext.h"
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
#include <atomic>
#include <chrono>
#include <cstdio>

using namespace corvanel;

namespace {

// Measures how quickly an explanation appears, with real widgets and a loopback server in the same
// process. The markdown part feeds one generated reply to MarkdownBlock, first whole and then as
// growing prefixes. The first-token part opens a view per line of text, notes when its text is
// painted, repeats the request with plain Qt networking for comparison, and reopens the view to
// time the cached path. Server and painter stamp their times with the same steady clock, so the
// two can be subtracted. main has to set up the key, prompting and settings before a view is made.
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
    // Stops at the first part that reaches 20480 characters; the cut below then makes the length
    // exact, possibly in the middle of a word or of markup. Both %1 marks take the same number.
    for (int i = 0; text.size() < 20 * 1024; ++i)
        text += QStringLiteral(
                    "## Part %1\nThe word **liebe** comes from `lieben`; see [the dictionary](https://e.com/%1) "
                    "for *more* forms.\n- **ich** is the first person\n- *dich* is the accusative of du\n\n")
                    .arg(i);
    return text.left(20 * 1024);
}

// Lays the block out and paints what a 720 x 640 window shows of it.
void layOutAndPaint(MarkdownBlock& block, QImage& canvas) {
    (void)block.document()->documentLayout()->documentSize();
    QPainter painter(&canvas);
    block.render(&painter, QPoint(), QRegion(0, 0, 720, 640));
}

// Each round builds a new block, so nothing laid out in an earlier round is reused, and the median
// of the rounds is reported.
void benchMarkdown() {
    const QString reply = reply20kb();
    QImage canvas(720, 640, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> whole;
    for (int round = 0; round < 20; ++round) {
        // Started before the widgets exist, so their construction is part of the reported time.
        QElapsedTimer timer;
        timer.start();
        QWidget column;  // the block sits in the window's column, not in a window of its own
        column.resize(720, 640);
        MarkdownBlock block(&column);
        block.resize(720, 100);
        // These marks are running totals from one timer: made 2, written 9 and painted 12 would
        // mean 7 ms for setRaw and 3 ms for layout and paint.
        const double made = timer.nsecsElapsed() / 1e6;
        block.setRaw(reply);
        const double written = timer.nsecsElapsed() / 1e6;
        layOutAndPaint(block, canvas);
        whole.push_back(timer.nsecsElapsed() / 1e6);
        if (qEnvironmentVariableIsSet("EXPLAIN_BENCH_DETAIL"))
            std::fprintf(stderr, "made %.1f written %.1f painted %.1f height %d\n", made, written, whole.back(),
                         block.height());
    }
    bench::report("explain.markdown.20kb_ms", bench::median(whole));
    // Times the inline parser alone over the same lines, to show how much of the written figure it
    // can account for. The run count is printed so that the result is used.
    if (qEnvironmentVariableIsSet("EXPLAIN_BENCH_DETAIL")) {
        QElapsedTimer parse;
        parse.start();
        int runs = 0;
        const QStringList lines = reply.split(u'\n');
        for (const QString& line : lines)
            runs += int(inlineMarkdownRuns(line.trimmed()).size());
        std::fprintf(stderr, "parse %.1f ms for %d lines (%d runs)\n", parse.nsecsElapsed() / 1e6, int(lines.size()),
                     runs);
    }

    std::vector<double> streams;
    for (int round = 0; round < 3; ++round) {
        QWidget column;
        column.resize(720, 640);
        MarkdownBlock block(&column);
        block.resize(720, 100);
        QElapsedTimer timer;
        timer.start();
        constexpr int kSnapshots = 4000;
        for (int i = 1; i <= kSnapshots; ++i) {
            // Prefixes grow evenly: 20480 * i / 4000 gives 5 characters for the first snapshot,
            // 5120 for the 1000th and the full reply for the last. Asking for the document size
            // after each one forces the layout, so its cost cannot be put off to the end. Nothing
            // is painted here.
            block.setRaw(reply.left(reply.size() * i / kSnapshots));
            (void)block.document()->documentLayout()->documentSize();
        }
        streams.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::report("explain.markdown.stream_ms", bench::median(streams));
}

// There is no deadline, so the condition has to come true for the benchmark to go on.
void waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Used for times taken in different places, such as the server's write and the view's paint. The
// values mean something only as differences.
double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Set once the explanation text has been painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(ExplanationDetailView* view) : view_(view) {
        // The block is looked up by object name in the finished view. The filter sits on its
        // viewport, since that is the widget which receives a scroll area's paint events.
        block_ = view->findChild<MarkdownBlock*>(QStringLiteral("explanationBlock"));
        block_->viewport()->installEventFilter(this);
    }
    bool painted = false;
    double paintedAt = 0;  // steady milliseconds at the end of the first paint with text

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Paints of the still empty block pass through untouched; the first one with text is the
        // one timed.
        if (event->type() != QEvent::Paint || block_->raw().isEmpty() || painted)
            return QObject::eventFilter(watched, event);
        // Let the paint run, then note the time.
        watched->removeEventFilter(this);
        // Delivers the event by hand so that the clock is read after painting, not before. The
        // filter has to be removed first, or this call would come straight back into it.
        QCoreApplication::sendEvent(watched, event);
        paintedAt = steadyMs();
        painted = true;
        // The widget has already had the event, so it must not be delivered a second time.
        return true;
    }

private:
    ExplanationDetailView* view_;
    MarkdownBlock* block_;
};

// The text goes into the JSON string as it is, so callers must pass it already escaped. The blank
// line at the end closes the event.
QByteArray chatEvent(const QByteArray& text) {
    return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text + "\"}}]}\n\n";
}

void benchFirstToken(test::LoopbackHttpServer& server) {
    // When the server wrote the first event of the latest reply.
    auto firstWrite = std::make_shared<std::atomic<double>>(0);
    // Serves the view's request and the bare one alike, so both wait for the same bytes. Capturing
    // the shared pointer by value keeps the time alive for as long as the server holds the
    // handler.
    server.on(u"/v1/chat/completions"_qs, [firstWrite](const test::RecordedRequest&) {
        test::HttpResponse response;
        response.headers = {{"Content-Type", "text/event-stream"}};
        // Made anew for each request, so each reply starts from its first chunk: the first call
        // returns the text and the end mark together, the second ends the stream.
        auto sent = std::make_shared<int>(0);
        response.stream = [sent, firstWrite]() -> std::optional<QByteArray> {
            if ((*sent)++ > 0)
                return std::nullopt;
            // Stamped just before the chunk is handed over, and overwritten by the next request,
            // so it has to be read before another one is sent.
            firstWrite->store(steadyMs());
            return chatEvent("###BREAKDOWN\\nfirst words") + "data: [DONE]\n\n";
        };
        return response;
    });
    const AppContext context = AppContext::current(false);
    std::vector<double> paints, bare, cached;
    QNetworkAccessManager manager;
    for (int i = 0; i < 20; ++i) {
        // A new text in each round keeps the first open from being answered out of the cache.
        const LearningExplanationInput input =
            LearningExplanationInput::transcriptInput(QStringLiteral("line %1").arg(i), u"de"_qs, std::nullopt);
        QElapsedTimer timer;
        timer.start();
        {
            ExplanationDetailView view(context, input, u"x"_qs, u"de"_qs, false);
            // Attached before show(), so that the first paint with text cannot be missed.
            PaintWatch watch(&view);
            view.resize(720, 640);
            view.show();
            // Waiting for the stream to end as well lets the reply finish before the view is
            // destroyed, which the cached open further down depends on. The extra wait does not
            // count, as paintedAt was noted at the paint itself.
            waitUntil([&] { return watch.painted && !view.request().isStreaming(); });
            paints.push_back(watch.paintedAt - firstWrite->load());
        }
        QCoreApplication::processEvents();

        timer.restart();
        QNetworkRequest request(server.url(u"/v1/chat/completions"_qs));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Posts to the same path without any view, which gives the share of the delay that belongs
        // to the network and Qt's reply handling.
        QNetworkReply* reply = manager.post(request, QByteArray("{\"model\":\"m\",\"stream\":true}"));
        double bareAt = 0;
        bool ready = false;
        QObject::connect(reply, &QNetworkReply::readyRead, [&] { ready = true; });
        // Slots run in the order they were connected, both within one signal, so bareAt is set by
        // the time the wait sees ready.
        QObject::connect(reply, &QNetworkReply::readyRead, [&] { bareAt = steadyMs(); });
        waitUntil([&] { return ready; });
        bare.push_back(bareAt - firstWrite->load());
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
            // Covers building the view, showing it and painting its text, unlike the first open,
            // which is counted from the server's write.
            cached.push_back(timer.nsecsElapsed() / 1e6);
        }
        QCoreApplication::processEvents();
    }
    bench::report("explain.first_token_paint_ms", bench::median(paints));
    bench::report("explain.first_token_reply_ms", bench::median(bare));
    // The difference of the two medians, not the median of per-round differences: 9 ms to paint
    // and 2 ms to the bare reply give 7 ms.
    bench::report("explain.first_token_paint.overhead_ms", bench::median(paints) - bench::median(bare));
    bench::report("explain.cached_open_ms", bench::median(cached));
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    // QApplication reads this variable when it is constructed, so it must be set before that. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Console::setSink([](const QString&) {});
    auto store = std::make_unique<InMemorySecretStore>();
    // Filled while store still owns the object; after the move below the pointer is empty.
    store->items.insert(kAccount, "sk-bench");
    SecretStore::setShared(std::move(store));
    LearningExplanationPrompting::install(std::make_unique<BenchPrompting>());
    test::LoopbackHttpServer server;
    SettingsManager& settings = SettingsManager::shared();
    settings.setAppLanguage(u"en"_qs);
    settings.setAiProvider(u"custom"_qs);
    // The "/v1" here and the handler's "/v1/chat/completions" have to agree, or the view's request
    // would not reach the handler.
    settings.setAiBaseURL(server.baseUrl() + QStringLiteral("/v1"));
    settings.setAiModel(u"m"_qs);
    settings.setAiProviderMode(u"auto"_qs);

    benchMarkdown();
    benchFirstToken(server);
    return 0;
}
