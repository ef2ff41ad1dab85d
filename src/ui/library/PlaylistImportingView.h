#pragma once

#include <QWidget>

class QLabel;

namespace corvanel {

// What the track column shows during a large import: a busy mark, "Importing…",
// the current file (cut in the middle) and a 200 × 4 progress bar.
class PlaylistImportingView : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistImportingView(QWidget* parent = nullptr);
    void setCurrentFile(const QString& name);
    // Clamped to 0...1; non-finite counts as 0.
    void setProgress(double fraction);
    double progress() const { return progress_; }
    QString shownFileName() const;
    // The bar's filled width in logical pixels.
    double filledWidth() const { return 200.0 * progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QRect barRect() const;
    QLabel* title_;
    QLabel* file_;
    QString fileName_;
    double progress_ = 0;
    int spin_ = 0;
    int timer_ = 0;
};

}  // namespace corvanel
