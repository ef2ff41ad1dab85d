// A bare web view's first load of a page, in a process of its own, for
// bench_web to set beside its pane: prints "FIRST <ms> <stall ms> <rss MiB>".
#include "WebBenchSupport.h"

#include <QApplication>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace corvanel;

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    bench::TempHome home;
    QApplication app(argc, argv);
    if (app.arguments().size() < 2)
        return 1;
    const long before = bench::processTreeRssKiB(::getpid());
    bench::StallMeter stall;
    QElapsedTimer timer;
    bool loaded = false;
    stall.start();
    timer.start();
    auto profile = std::make_unique<QWebEngineProfile>();
    auto view = std::make_unique<QWebEngineView>(profile.get());
    QObject::connect(view.get(), &QWebEngineView::loadFinished, [&] { loaded = true; });
    view->load(QUrl(app.arguments().at(1)));
    view->resize(900, 700);
    view->show();
    const bool finished = bench::spinUntil([&] { return loaded; });
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double stallMs = stall.stop();
    if (!finished)
        return 3;
    const long after = bench::processTreeRssKiB(::getpid());
    std::printf("FIRST %.3f %.3f %.3f\n", ms, stallMs, double(after - before) / 1024.0);
    std::fflush(stdout);
    view.reset();
    return 0;
}
