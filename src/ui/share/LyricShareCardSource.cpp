/*
 * Turns a song's details, the current lines and its cover into cards or rendered pictures for
 * whichever template is asked for. The cover arrives through a callback, and cards are built
 * afresh on each call, so one made earlier keeps the lines and cover it had.
 */
#include "ui/share/LyricShareCardSource.h"

#include "model/LocalizationManager.h"
#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/share/ShareCardPainter.h"

#include <QPointer>

namespace corvanel {
namespace {

constexpr double kCoverSide = 1600;  // longer side of the decoded cover

}  // namespace

LyricShareCardSource::LyricShareCardSource(const AppContext& context, const LyricSharePayload& payload, QObject* parent)
    : QObject(parent),
      context_(context),
      title_(payload.title),
      artist_(payload.artist),
      album_(payload.album),
      artworkData_(payload.artworkData) {}

void LyricShareCardSource::loadCover() {
    if (!artworkData_ || artworkData_->isEmpty()) {
        // Ready without a signal: callers must check coverReady() rather than wait for
        // coverLoaded().
        coverReady_ = true;
        return;
    }
    // The callback may come after this object is gone, so it goes through a guarded pointer.
    QPointer<LyricShareCardSource> self = this;
    ArtworkDecodeCoordinator::shared().requestImage(artworkData_,
                                                    artworkCacheKey(artworkData_, QStringLiteral("lyric-share")),
                                                    kCoverSide, this, [self](const QImage& image) {
                                                        if (!self)
                                                            return;
                                                        // The image is stored untested, so ready means that
                                                        // decoding has answered, not that there is a
                                                        // picture. State and painter are prepared before the
                                                        // signal, because a listener may render at once.
                                                        self->cover_ = image;
                                                        self->coverReady_ = true;
                                                        ShareCardPainter::prepareCover(image);
                                                        Q_EMIT self->coverLoaded();
                                                    });
}

LyricShareCard LyricShareCardSource::card(LyricShareTemplate t) const {
    // Stays empty when the context has no localization.
    QString language;
    if (context_.localization)
        language = rawValue(context_.localization->currentLanguage());
    return LyricShareCard::make(t, title_, artist_, album_, lines_, cover_,
                                context_.text(QStringLiteral("ios.lyricShare.appStoreFooter")), language);
}

QImage LyricShareCardSource::render(LyricShareTemplate t) const { return ShareCardPainter::render(card(t)); }

}  // namespace corvanel
