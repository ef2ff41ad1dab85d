#pragma once

#include "ui/kit/AppContext.h"
#include "ui/lyrics/LyricSharePayload.h"
#include "ui/share/LyricShareCard.h"

#include <QImage>
#include <QObject>

namespace corvanel {

// The share sheet's cards: the selected lines with the song's details and
// cover in any template, as the previews draw them and as the shared picture.
// The cover is decoded once, off the main thread; until it arrives the cards
// draw without it. Main thread.
class LyricShareCardSource : public QObject {
    Q_OBJECT
public:
    LyricShareCardSource(const AppContext& context, const LyricSharePayload& payload, QObject* parent = nullptr);

    // Starts decoding the cover (none: ready at once).
    void loadCover();
    bool coverReady() const { return coverReady_; }
    const QImage& cover() const { return cover_; }

    // The lines on the cards, in the payload's order.
    void setLines(const QList<LyricShareLine>& lines) { lines_ = lines; }
    // The card of `t` with the lines.
    LyricShareCard card(LyricShareTemplate t) const;
    // The shared picture: 1080 x 1350 pixels whatever the screen.
    QImage render(LyricShareTemplate t) const;

Q_SIGNALS:
    void coverLoaded();

private:
    AppContext context_;
    QString title_;
    QString artist_;
    std::optional<QString> album_;
    std::optional<QByteArray> artworkData_;
    QList<LyricShareLine> lines_;
    QImage cover_;
    bool coverReady_ = false;
};

}  // namespace corvanel
