#include "ui/web/engine/WebPaneView.h"

#include "ui/web/WebPageGraphics.h"
#include "ui/web/engine/WebPaneBridge.h"
#include "ui/web/engine/WebPanePage.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMap>
#include <QOpenGLContext>
#include <QProgressBar>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

// QtGui's own setter of the context that Qt::AA_ShareOpenGLContexts makes at
// start (exported, without a public declaration).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace corvanel {
namespace {

// A persistent profile is opened once per process and shared by its panes;
// it goes when the last of them has deleted its page.
std::shared_ptr<QWebEngineProfile> persistentProfile(const WebPaneConfig& config) {
    static QMap<QString, std::weak_ptr<QWebEngineProfile>> open;
    if (auto existing = open.value(config.persistentProfileName).lock())
        return existing;
    auto* profile = new QWebEngineProfile(config.persistentProfileName);
    if (!config.persistentStoragePath.isEmpty())
        profile->setPersistentStoragePath(config.persistentStoragePath);
    if (!config.cachePath.isEmpty())
        profile->setCachePath(config.cachePath);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    std::shared_ptr<QWebEngineProfile> shared(profile, [](QWebEngineProfile* p) { delete p; });
    open.insert(config.persistentProfileName, shared);
    return shared;
}

constexpr int kFirstStepDelayMs = 16;  // a frame: the pane paints before the engine starts
// Between the engine's steps: a timer, not a zero-delay call, which runs as
// a posted event ahead of the loop's timers, input and painting.
constexpr int kStepGapMs = 1;

// Once, before the engine starts. The pages are directories of text and
// pictures: without a scene graph backend chosen from outside they are drawn
// in software, which spares the OpenGL scene graph's start (a long block of
// the main thread on a software OpenGL) and its memory. The player itself
// has no Qt Quick content this could touch.
void prepareEngine() {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (webPagesDrawInSoftware())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The engine needs the application's shared OpenGL context even when its
    // pages draw in software. Made here, the first time pages are shown,
    // rather than at start (which would load the OpenGL driver into every
    // player that never opens a web page).
    if (!QOpenGLContext::globalShareContext()) {
        auto* shared = new QOpenGLContext(QCoreApplication::instance());
        shared->create();
        qt_gl_set_global_share_context(shared);
    }
}

// A main-frame load that failed because the site could not be reached (no
// network, refused, no such host, timed out), not one we stopped ourselves.
bool isUnreachable(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return false;
    constexpr int kTimedOut = -7, kNetworkChanged = -21;  // the engine's own error numbers
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain: return true;
    case QWebEngineLoadingInfo::InternalErrorDomain:
        return info.errorCode() == kTimedOut || info.errorCode() == kNetworkChanged;
    default: return false;
    }
}

QString webChannelLibraryText() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The page's messageHandlers, queuing posts until the channel is up. The
// channel library is kept local to this function, so the page sees only
// window.webkit.
QString bridgeScript(const QStringList& handlerNames) {
    const QString names = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(handlerNames)).toJson(QJsonDocument::Compact));
    return QStringLiteral("\n(() => {\n") + webChannelLibraryText() + QStringLiteral(R"JS(
  const names = )JS") + names + QStringLiteral(R"JS(;
  const queue = [];
  let bridge = null;
  const send = (name, body) => {
    let text;
    try {
      text = JSON.stringify(body);
    } catch (error) {
      return;
    }
    if (typeof text !== 'string') {
      return;
    }
    if (bridge) {
      bridge.post(name, text);
    } else if (queue.length < 64) {
      queue.push([name, text]);
    }
  };
  const handlers = {};
  for (const name of names) {
    handlers[name] = Object.freeze({ postMessage: (body) => send(name, body) });
  }
  window.webkit = Object.freeze({ messageHandlers: Object.freeze(handlers) });
  let tries = 0;
  const connect = () => {
    if (window.qt && window.qt.webChannelTransport) {
      new QWebChannel(window.qt.webChannelTransport, (channel) => {
        bridge = channel.objects.kavioBridge;
        for (const [name, text] of queue.splice(0)) {
          bridge.post(name, text);
        }
      });
    } else if (++tries < 500) {
      setTimeout(connect, 10);
    }
  };
  connect();
})();)JS");
}

}  // namespace

QString WebPaneView::pageScript(const WebPaneConfig& config) {
    return config.swipeScript + bridgeScript(config.handlerNames) + config.pageScript;
}

WebPaneView::WebPaneView(WebPaneConfig config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
    setObjectName(config_.objectName);
    pendingURL_ = config_.startURL;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    pageArea_ = new QWidget(stack_);
    auto* pageLayout = new QVBoxLayout(pageArea_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    progressBar_ = new QProgressBar(pageArea_);
    progressBar_->setObjectName(QStringLiteral("loadingBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(3);
    QSizePolicy keep = progressBar_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar_->setSizePolicy(keep);
    progressBar_->setValue(0);
    pageLayout->addWidget(progressBar_);
    pageLayout->addStretch(1);
    stack_->addWidget(pageArea_);

    auto* note = new QWidget(stack_);
    auto* noteLayout = new QVBoxLayout(note);
    noteLayout->setAlignment(Qt::AlignCenter);
    noteLabel_ = new QLabel(note);
    noteLabel_->setObjectName(QStringLiteral("webPaneNote"));
    noteLabel_->setTextFormat(Qt::PlainText);
    noteLabel_->setWordWrap(true);
    noteLabel_->setAlignment(Qt::AlignCenter);
    noteLayout->addWidget(noteLabel_);
    reloadButton_ = new QPushButton(note);
    reloadButton_->setObjectName(QStringLiteral("webPaneReload"));
    noteLayout->addWidget(reloadButton_, 0, Qt::AlignCenter);
    stack_->addWidget(note);
    connect(reloadButton_, &QPushButton::clicked, this, [this] {
        hideNote();
        const QUrl current = url();
        load(current.isEmpty() ? config_.startURL : current);
    });

    loadTimer_ = new QTimer(this);
    loadTimer_->setSingleShot(true);
    connect(loadTimer_, &QTimer::timeout, this, [this] {
        if (page_)
            page_->triggerAction(QWebEnginePage::Stop);
        showNote(QStringLiteral("ios.web.pageStopped"));
    });

    // The engine's first start holds the main thread for a while (its
    // helper processes boot meanwhile) and nothing of ours can split it:
    // the pane paints its bar first, and our own steps come on turns of
    // their own after it.
    loading_ = true;
    QTimer::singleShot(kFirstStepDelayMs, this, &WebPaneView::startEngine);
}

// The shared OpenGL context (the OpenGL driver's load, on a software
// renderer all of LLVM) and the engine's own start (in the profile) each
// hold the main thread: they come on turns of their own.
void WebPaneView::startEngine() {
    prepareEngine();
    QTimer::singleShot(kStepGapMs, this, &WebPaneView::openProfile);
}

void WebPaneView::openProfile() {
    if (config_.persistentProfileName.isEmpty())
        profile_ = std::make_shared<QWebEngineProfile>();  // off the record
    else
        profile_ = persistentProfile(config_);
    QTimer::singleShot(kStepGapMs, this, &WebPaneView::makePage);
}

void WebPaneView::makePage() {
    page_ = new WebPanePage(
        profile_.get(),
        [this](const QUrl& url, WebNavigationType type, bool isMainFrame) { return accept(url, type, isMainFrame); },
        nullptr);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);  // arrives as a request

    QWebEngineScript script;
    script.setName(QStringLiteral("kavio"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(pageScript(config_));
    page_->scripts().insert(script);

    bridge_ = new WebPaneBridge(config_.handlerNames, [this](const QString& handler, const QString& body) {
        if (config_.onMessage)
            config_.onMessage(handler, body, page_->url().host().toLower());
    }, page_);
    auto* channel = new QWebChannel(page_);
    channel->registerObject(QStringLiteral("kavioBridge"), bridge_);
    page_->setWebChannel(channel, QWebEngineScript::MainWorld);

    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        loading_ = true;
        progress_ = 0;
        progressBar_->setValue(0);
        progressBar_->show();
        if (config_.loadTimeoutSeconds > 0)
            loadTimer_->start(config_.loadTimeoutSeconds * 1000);
        changed();
    });
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int progress) {
        progress_ = qBound(0, progress, 100);
        progressBar_->setValue(progress_);
        changed();
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
        loading_ = false;
        progress_ = 100;
        progressBar_->hide();
        loadTimer_->stop();
        changed();
    });
    // Kavio's own note instead of the engine's error page.
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (isUnreachable(info))
            showNote(QStringLiteral("ios.web.directoryUnreachable"), QStringLiteral("ios.web.tryAgain"));
    });
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl&) { changed(); });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                loading_ = false;
                progressBar_->hide();
                loadTimer_->stop();
                showNote(QStringLiteral("ios.web.pageStopped"));
            });
    connect(page_, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError copy = error;
        if (config_.acceptCertificateForTesting && config_.acceptCertificateForTesting(error.url()))
            copy.acceptCertificate();
        else
            copy.rejectCertificate();
    });
    // A new window is a request of the main frame: allowed, it loads here.
    connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        const QUrl url = request.requestedUrl();
        const WebNavigationType type =
            request.isUserInitiated() ? WebNavigationType::linkActivated : WebNavigationType::other;
        if (!accept(url, type, true))
            return;
        newWindowURL_ = url;
        page_->load(url);
    });
    QTimer::singleShot(kStepGapMs, this, &WebPaneView::makeView);
}

void WebPaneView::makeView() {
    view_ = new QWebEngineView(pageArea_);
    view_->setPage(page_);
    auto* pageLayout = static_cast<QVBoxLayout*>(pageArea_->layout());
    delete pageLayout->takeAt(1);  // the stretch held the place
    pageLayout->addWidget(view_, 1);
    page_->load(pendingURL_);
    pendingURL_.clear();
    for (auto& [script, done] : std::exchange(pendingScripts_, {}))
        runJavaScript(script, std::move(done));
    changed();
}

WebPaneView::~WebPaneView() {
    // The page goes before its profile (the profile may outlive this pane
    // when it is shared, never the other way round).
    if (page_)
        page_->disconnect(this);
    delete view_;
    view_ = nullptr;
    delete page_;
    page_ = nullptr;
    profile_.reset();
}

bool WebPaneView::accept(const QUrl& url, WebNavigationType type, bool isMainFrame) {
    if (isMainFrame && type == WebNavigationType::typed && !newWindowURL_.isEmpty() && url == newWindowURL_) {
        newWindowURL_.clear();
        return true;
    }
    if (config_.acceptNavigation)
        return config_.acceptNavigation(url, type, isMainFrame);
    return url.scheme() == config_.startURL.scheme() && url.host() == config_.startURL.host() &&
           url.port() == config_.startURL.port();
}

QUrl WebPaneView::url() const { return view_ ? page_->url() : pendingURL_; }
bool WebPaneView::canGoBack() const { return page_ && page_->history()->canGoBack(); }
bool WebPaneView::canGoForward() const { return page_ && page_->history()->canGoForward(); }

void WebPaneView::goBack() {
    if (canGoBack())
        page_->history()->back();
}

void WebPaneView::goForward() {
    if (canGoForward())
        page_->history()->forward();
}

void WebPaneView::reload() {
    hideNote();
    if (view_)
        page_->triggerAction(QWebEnginePage::Reload);
}

void WebPaneView::load(const QUrl& url) {
    hideNote();
    if (view_)
        page_->load(url);
    else
        pendingURL_ = url;
}

bool WebPaneView::showsNote() const { return stack_->currentIndex() == 1; }

void WebPaneView::runJavaScript(const QString& script, std::function<void(const QVariant&)> done) {
    if (!view_) {
        pendingScripts_.emplace_back(script, std::move(done));
        return;
    }
    page_->runJavaScript(script, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant& result) {
        if (done)
            done(result);
    });
}

qint64 WebPaneView::renderProcessId() const { return view_ ? page_->renderProcessPid() : 0; }

void WebPaneView::showNote(const QString& key, const QString& buttonKey) {
    noteLabel_->setText(config_.text ? config_.text(key) : key);
    reloadButton_->setText(config_.text ? config_.text(buttonKey) : buttonKey);
    stack_->setCurrentIndex(1);
    changed();
}

void WebPaneView::hideNote() {
    if (stack_->currentIndex() != 0) {
        stack_->setCurrentIndex(0);
        changed();
    }
}

void WebPaneView::changed() {
    if (config_.onChanged)
        config_.onChanged();
}

}  // namespace corvanel

extern "C" Q_DECL_EXPORT const corvanel::WebPaneLibraryTable* corvanel_webui_table() {
    static const corvanel::WebPaneLibraryTable table = [] {
        corvanel::WebPaneLibraryTable t;
        t.makePane = [](const corvanel::WebPaneConfig& config, QWidget* parent) -> corvanel::WebPane* {
            return new corvanel::WebPaneView(config, parent);
        };
        return t;
    }();
    return &table;
}
