/*
 * Registers one token with the spectrum analyzer while the view can be seen and wants data, and
 * withdraws it otherwise. The answer is worked out afresh at each refresh, which changes of window
 * coverage and window state set off here.
 */
#include "ui/stage/VisualizerSpectrumFeed.h"

#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/WindowCoverage.h"

#include <QEvent>
#include <QWidget>

namespace corvanel {

VisualizerSpectrumFeed::VisualizerSpectrumFeed(SpectrumAnalyzer* analyzer, QWidget* view, std::function<bool()> wanted)
    : QObject(view), analyzer_(analyzer), view_(view), wanted_(std::move(wanted)) {
    connect(&WindowCoverage::shared(), &WindowCoverage::coverageChanged, this, [this](QWidget* window) {
        if (window == view_->window())
            refresh();
    });
}

VisualizerSpectrumFeed::~VisualizerSpectrumFeed() {
    // Without this the analyzer would keep counting a viewer that is gone.
    if (viewer_ && analyzer_)
        analyzer_->removeViewer(viewerToken_);
}

void VisualizerSpectrumFeed::refresh() {
    if (!analyzer_)
        return;
    // A minimised or covered window shows nothing: the analysis and the
    // ring's frames stop.
    const bool want = view_->isVisible() && !view_->window()->isMinimized() &&
                      !WindowCoverage::shared().isCovered(view_->window()) && wanted_();
    // Repeated calls with the same answer end here, so additions and removals of the token
    // strictly alternate.
    if (want == viewer_)
        return;
    viewer_ = want;
    if (want)
        analyzer_->addViewer(viewerToken_);
    else
        analyzer_->removeViewer(viewerToken_);
}

void VisualizerSpectrumFeed::watchWindow() {
    // The window the view sits in says when it is minimised.
    QWidget* window = view_->window();
    // A view that is its own window needs no filter, and a second filter on the same window is not
    // wanted.
    if (window == view_ || watchedWindow_ == window)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    watchedWindow_->installEventFilter(this);
}

bool VisualizerSpectrumFeed::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

}  // namespace corvanel
