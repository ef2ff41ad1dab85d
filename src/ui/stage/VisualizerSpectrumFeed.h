#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

class QWidget;

namespace corvanel {

class SpectrumAnalyzer;

// Keeps a view a viewer of the spectrum analyzer only while it is shown, its
// window is not minimised and it wants the spectrum (playing, in spectrum
// mode), so the analysis runs only for someone who sees it. The view calls
// `refresh()` as those change; the window's minimising is watched here.
// Main thread.
class VisualizerSpectrumFeed : public QObject {
    Q_OBJECT
public:
    // `analyzer` (may be null) outlives the feed; `wanted` says whether the
    // view wants the spectrum now.
    VisualizerSpectrumFeed(SpectrumAnalyzer* analyzer, QWidget* view, std::function<bool()> wanted);
    ~VisualizerSpectrumFeed() override;

    bool isViewer() const { return viewer_; }
    const QUuid& viewerToken() const { return viewerToken_; }

    // Becomes or stops being a viewer as the view's state says.
    void refresh();
    // Follows the window the view now sits in (call as the view shows).
    void watchWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SpectrumAnalyzer* analyzer_;
    QWidget* view_;
    std::function<bool()> wanted_;
    QUuid viewerToken_ = QUuid::createUuid();
    bool viewer_ = false;
    QPointer<QWidget> watchedWindow_;
};

}  // namespace corvanel
