/*
 * Holds the artwork draft for editing one track, while the text drafts stay with the caller and
 * are passed in as Fields. The drafts start from the stored values; one read of the file's own
 * tags may then fill what is blank, and save() writes everything to the track and its store. A
 * touched flag keeps a late file read from undoing the user's choice of picture. The form also
 * lists facts about the file and tells whether deleting the track leaves a file behind.
 */
#include "ui/library/TrackMetadataEditForm.h"
#include "library/AppManagedMedia.h"
#include "library/TrackFileMetadata.h"
#include "library/LibraryTrackRemoval.h"
#include "library/LibraryTrackList.h"

#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "model/TrackMetadata.h"
#include "platform/media/ArtworkJPEG.h"
#include "platform/notify/Console.h"
#include "ui/library/TrackMetadataEditLogic.h"

#include <QFile>
#include <QFileInfo>

namespace corvanel {
namespace {

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

QString text(const QString& key) { return LocalizationManager::shared().localizedString(key); }

}  // namespace

TrackMetadataEditForm::TrackMetadataEditForm(LibraryManager& library, std::shared_ptr<Track> track)
    : library_(library), track_(std::move(track)) {
    // Empty stored data leaves the draft unset, which needsFileMetadata() takes as a missing
    // picture.
    const QByteArray stored = track_->artworkData();
    if (!stored.isEmpty())
        artwork_ = stored;
}

TrackMetadataEditForm::Fields TrackMetadataEditForm::storedFields() const {
    // Years below 1 mean no year and show as an empty field: 1999 gives "1999", 0 gives "". save()
    // writes 0 back when the field yields no year.
    return Fields{track_->title(), track_->artist(), track_->album(), track_->genre(),
                  track_->year() < 1 ? QString() : QString::number(track_->year())};
}

bool TrackMetadataEditForm::canSave(const Fields& fields) { return !isBlank(fields.title); }

QList<QPair<QString, QString>> TrackMetadataEditForm::fileFacts() const {
    QList<QPair<QString, QString>> facts;
    const auto url = track_->fileURL();
    const QString fileName = url ? QFileInfo(url->path()).fileName() : QString();
    facts << qMakePair(text(QStringLiteral("track.edit.info.fileName")),
                       url && !fileName.isEmpty() ? fileName : QStringLiteral("Unknown"));
    // The format is the text after the last dot, so "song.flac" gives "FLAC"; a name without a
    // suffix gets no format line.
    if (url && !QFileInfo(url->path()).suffix().isEmpty())
        facts << qMakePair(text(QStringLiteral("track.edit.info.format")), QFileInfo(url->path()).suffix().toUpper());
    if (const auto d = track_->formattedDuration())
        facts << qMakePair(text(QStringLiteral("track.edit.info.duration")), *d);
    facts << qMakePair(text(QStringLiteral("track.edit.info.playCount")), QString::number(track_->playCount()));
    return facts;
}

bool TrackMetadataEditForm::needsFileMetadata(const Fields& fields) const {
    return !artwork_ || isBlank(fields.artist) || isBlank(fields.album) || isBlank(fields.genre) ||
           isBlank(fields.year) || isBlank(fields.title);
}

bool TrackMetadataEditForm::startsFileMetadataRead(const Fields& fields) {
    // At most one read per form. The flag is set when a read is due, not when it succeeds, so a
    // failed read is not repeated. Complete fields do not use up the attempt.
    if (didAttemptFileMetadataLoad_ || !needsFileMetadata(fields))
        return false;
    didAttemptFileMetadataLoad_ = true;
    return true;
}

QCoro::Task<std::optional<TrackMetadata>> TrackMetadataEditForm::readFileMetadata() {
    return library_.trackFileMetadata().metadataForEditSheet(track_);
}

TrackMetadataEditForm::Fields TrackMetadataEditForm::filledFromFile(Fields fields, const TrackMetadata& metadata) {
    if (isBlank(fields.title))
        fields.title = metadata.title;
    // A draft that already has text wins over the file, and a blank value in the file is ignored.
    // A genre draft of "  " with " Jazz " in the file becomes "Jazz".
    auto fill = [](QString& draft, const std::optional<QString>& value) {
        if (isBlank(draft) && value && !isBlank(*value))
            draft = value->trimmed();
    };
    fill(fields.artist, metadata.artist);
    fill(fields.album, metadata.album);
    fill(fields.genre, metadata.genre);
    if (isBlank(fields.year) && metadata.year)
        fields.year = QString::number(*metadata.year);
    // After removeArtwork() the draft is empty again, so the flag is what stops the file's picture
    // from coming back.
    if (!artwork_ && !artworkTouched_ && metadata.artworkData && !metadata.artworkData->isEmpty())
        artwork_ = metadata.artworkData;
    return fields;
}

void TrackMetadataEditForm::setPickedArtwork(const QByteArray& jpeg) {
    artwork_ = jpeg;
    artworkTouched_ = true;
}

void TrackMetadataEditForm::removeArtwork() {
    artwork_.reset();
    artworkTouched_ = true;
    ++pickGeneration_;  // a pick still converting no longer lands
}

std::optional<QByteArray> TrackMetadataEditForm::pictureJPEG(const QString& path) {
    QFile file(path);
    // Folders are turned away before opening, as are paths that do not exist.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads one byte past the limit: a file of exactly kMaxPictureBytes passes, a larger one shows
    // by the extra byte without being read whole. Empty data also covers a failed read.
    const QByteArray data = file.read(kMaxPictureBytes + 1);
    if (data.isEmpty() || data.size() > kMaxPictureBytes)
        return std::nullopt;
    return downsampledArtworkJPEG(data, kArtworkPixelSize);
}

// No value means saved. An empty string means the title was blank and the track is untouched, or
// that saving failed without an error to describe; other text is the error's description.
std::optional<QString> TrackMetadataEditForm::save(const Fields& fields) {
    const QString title = fields.title.trimmed();
    if (title.isEmpty())
        return QString();
    const qint16 year = TrackMetadataEditLogic::yearValue(fields.year).value_or(0);
    track_->setTitle(title);
    track_->setArtist(fields.artist.trimmed());
    track_->setAlbum(fields.album.trimmed());
    track_->setGenre(fields.genre.trimmed());
    track_->setYear(year);
    // Clears the cache for all tracks, so that pictures made from the old artwork are not used
    // again.
    TrackArtworkImageCache::removeAll();
    // Empty data stands for no picture, as the constructor reads it.
    track_->setArtworkData(artwork_.value_or(QByteArray()));
    ModelContext& context = library_.storeStack().persistentContainer().viewContext();
    const auto result = context.save();
    if (!result.ok()) {
        // The record goes back to its stored values; the drafts stay with
        // the editor so nothing typed is lost.
        context.rollback();
        const QString message = result.error ? result.error->localizedDescription() : QString();
        Console::print(QStringLiteral("❌ Failed to update track metadata: ") + message);
        return message;
    }
    Console::print(QStringLiteral("✏️ Updated track metadata: ") + title);
    // Reached after a successful save, so the list is reloaded from stored values.
    library_.trackList().loadTracks();
    return std::nullopt;
}

void TrackMetadataEditForm::deleteTrackPermanently() { library_.trackRemoval().permanentlyDeleteTracks({track_}); }

// True as soon as one location of the track, its own or that of a copy, is an existing local file
// outside the managed directory. A managed file with a copy at /music/a.flac gives true if that
// copy exists; the managed file alone gives false.
bool TrackMetadataEditForm::deletionKeepsAFile() const {
    QList<QUrl> locations;
    if (const std::optional<QUrl> own = track_->fileURL())
        locations << *own;
    for (const QString& location : track_->copyLocations()) {
        // A temporary track, used to turn the stored location into a URL by the same rules as the
        // track's own.
        Track copy;
        copy.setFileURLString(location);
        if (const std::optional<QUrl> url = copy.fileURL())
            locations << *url;
    }
    for (const QUrl& url : locations) {
        if (url.isLocalFile() && AppManagedMedia::existsAt(url.toLocalFile()) &&
            !AppManagedMedia::isURLInsideManagedDirectory(url))
            return true;
    }
    return false;
}

}  // namespace corvanel
