// The spectrum feed on a plain widget: a viewer of the analyzer only while the
// widget shows, its window is not minimised and it wants the spectrum.

#include "stage/SpectrumAnalyzer.h"
#include "support/FakeAudioEngine.h"
#include "ui/stage/VisualizerSpectrumFeed.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(VisualizerSpectrumFeed, ViewsOnlyWhileShownWantedAndNotMinimised) {
    test::FakeAudioEngine engine;
    SpectrumAnalyzer analyzer(&engine);
    QWidget window;
    auto* view = new QWidget(&window);
    bool wanted = false;
    auto* feed = new VisualizerSpectrumFeed(&analyzer, view, [&] { return wanted; });
    window.show();
    feed->watchWindow();
    feed->refresh();
    EXPECT_FALSE(feed->isViewer());
    wanted = true;
    feed->refresh();
    EXPECT_TRUE(feed->isViewer());
    EXPECT_EQ(analyzer.viewerCount(), 1);
    // The window's minimising reaches the feed without the view's help.
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(feed->isViewer());
    EXPECT_EQ(analyzer.viewerCount(), 0);
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(feed->isViewer());
    view->hide();
    feed->refresh();
    EXPECT_FALSE(feed->isViewer());
    view->show();
    feed->refresh();
    ASSERT_TRUE(feed->isViewer());
    // Going with its view, it leaves the analyzer.
    delete view;
    EXPECT_EQ(analyzer.viewerCount(), 0);
}

TEST(VisualizerSpectrumFeed, WithoutAnAnalyzerNothingViews) {
    QWidget view;
    VisualizerSpectrumFeed feed(nullptr, &view, [] { return true; });
    view.show();
    feed.refresh();
    EXPECT_FALSE(feed.isViewer());
}

}  // namespace
}  // namespace corvanel
