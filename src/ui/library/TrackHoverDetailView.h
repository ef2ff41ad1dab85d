#pragma once

#include <QFrame>

class QLabel;

namespace corvanel {

class Track;

// The card shown beside a track row after a short hover: title, artist,
// album (when there is one) and duration, 340 px wide. A tool-tip window: it
// never takes focus.
class TrackHoverDetailView : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    explicit TrackHoverDetailView(QWidget* parent = nullptr);

    // `unknownTitle`/`unknownArtist` stand in for missing values.
    void setTrack(const Track& track, const QString& unknownTitle, const QString& unknownArtist);
    QString titleText() const;
    // The lines below the title as shown (artist, album, duration).
    QStringList detailTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QList<QWidget*> rows_;
    QList<QLabel*> texts_;
};

}  // namespace corvanel
