/*
 * Prepares a podcast episode for display. fromTrack copies the track's texts into a plain value,
 * with blank ones made absent so that fallbacks apply, and picks either stored artwork or a remote
 * address. PodcastArtworkLoader then turns that choice into an image, clearing the old one first
 * and announcing each step through changed().
 */
#include "web/PodcastEpisodeDetails.h"

#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "platform/net/WebURL.h"

#include <QLocale>
#include <QPointer>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvanel {
namespace {

std::optional<QString> trimmed(const QString& text) {
    // Text of white space alone counts as missing, which is what triggers the fallbacks in
    // fromTrack.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

std::optional<QImage> decoded(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

}  // namespace

std::optional<QUrl> podcastRemoteArtworkURL(const Track* track) {
    if (!track || !track->isPodcastEpisode())
        return std::nullopt;
    // Stored artwork wins, so an episode that has some never gets a remote address.
    if (!track->artworkData().isEmpty())
        return std::nullopt;
    const QString text = track->podcastImageURLString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !hasWebScheme(url))
        return std::nullopt;
    return url;
}

QString mediumDateText(const QDateTime& date) {
    // Made once: building a formatter loads locale data.
    static const std::unique_ptr<icu::DateFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray tag = QLocale::system().bcp47Name().toUtf8();
        icu::Locale locale = icu::Locale::forLanguageTag(tag.constData(), status);
        // If ICU can't read the system's tag, its own default locale serves instead.
        if (U_FAILURE(status))
            locale = icu::Locale::getDefault();
        return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    }();
    // Covers a formatter ICU failed to create as well as an invalid date.
    if (!formatter || !date.isValid())
        return QLocale::system().toString(date.date(), QLocale::ShortFormat);
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, as toMSecsSinceEpoch does, so no scaling is
    // needed.
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    // Both sides hold UTF-16 in 16-bit units, so the buffer is copied as it is. The length is
    // passed because getBuffer doesn't promise a terminator.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::optional<PodcastEpisodeDetails> PodcastEpisodeDetails::fromTrack(const Track& track) {
    if (!track.isPodcastEpisode() || track.id().isNull())
        return std::nullopt;
    PodcastEpisodeDetails d;
    d.id = track.id();
    d.title = trimmed(track.title()).value_or(LocalizationManager::shared().localizedString(QStringLiteral("track.unknown.title")));
    d.author = trimmed(track.podcastAuthor());
    d.channelTitle = trimmed(track.podcastChannelTitle());
    // Feeds without a channel title show the track's artist.
    if (!d.channelTitle)
        d.channelTitle = trimmed(track.artist());
    d.publishedText = trimmed(track.podcastPubDateText());
    // The feed's own date text has priority; the parsed date is formatted only when that text is
    // blank.
    if (!d.publishedText && track.podcastPubDate())
        d.publishedText = trimmed(mediumDateText(*track.podcastPubDate()));
    d.durationText = trimmed(track.podcastDurationText());
    if (!d.durationText)
        d.durationText = track.formattedDuration();
    d.explicitText = trimmed(track.podcastExplicit());
    d.episodeType = trimmed(track.podcastEpisodeType());
    d.subtitle = trimmed(track.podcastSubtitle());
    d.summary = trimmed(track.podcastSummary());
    const QByteArray artwork = track.artworkData();
    if (!artwork.isEmpty())
        d.localArtworkData = artwork;
    d.remoteArtworkURL = podcastRemoteArtworkURL(&track);
    return d;
}

PodcastArtworkLoader::PodcastArtworkLoader(Fetch fetch, QObject* parent) : QObject(parent), fetch_(std::move(fetch)) {}

QCoro::Task<> PodcastArtworkLoader::load(QUuid trackID, std::optional<QByteArray> localArtworkData,
                                         std::optional<QUrl> remoteURL) {
    // Set before the fetch suspends: a later load for another track overwrites it, and the earlier
    // one then finds that its id no longer matches.
    representedTrackID_ = trackID;
    image_.reset();
    artworkData_.reset();
    Q_EMIT changed();
    if (localArtworkData) {
        // Stored bytes that don't decode fall through to the remote picture.
        if (std::optional<QImage> image = decoded(*localArtworkData)) {
            artworkData_ = localArtworkData;
            image_ = std::move(image);
            Q_EMIT changed();
            co_return;
        }
    }
    if (!remoteURL || !fetch_)
        co_return;
    // The loader may be destroyed while the fetch is pending, so after co_await members are
    // reached only through this pointer.
    QPointer<PodcastArtworkLoader> self(this);
    QCoro::Task<std::optional<QByteArray>> fetching = fetch_(*remoteURL);
    const std::optional<QByteArray> bytes = co_await fetching;
    if (!self || self->representedTrackID_ != trackID || !bytes)
        co_return;
    if (std::optional<QImage> image = decoded(*bytes)) {
        // Bytes are kept only once they decode, so artworkData_ and image_ are set together.
        self->artworkData_ = bytes;
        self->image_ = std::move(image);
        Q_EMIT self->changed();
    }
}

}  // namespace corvanel
