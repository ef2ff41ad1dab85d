#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class LibraryManager;
class Track;
struct TrackMetadata;

// The drafts of the track metadata editor and what is done with them, without
// widgets: the fields the track starts from, the file's own tags filling
// blank drafts, the artwork draft (a later pick or a removal supersedes an
// earlier pick), and the save into the library (never into the file). Main
// thread, except pictureJPEG.
class TrackMetadataEditForm {
public:
    static constexpr int kArtworkPixelSize = 900;
    // Largest picture file read for artwork.
    static constexpr qint64 kMaxPictureBytes = 64LL * 1024 * 1024;

    // The texts of the editor's fields.
    struct Fields {
        QString title;
        QString artist;
        QString album;
        QString genre;
        QString year;
    };

    TrackMetadataEditForm(LibraryManager& library, std::shared_ptr<Track> track);

    const std::shared_ptr<Track>& track() const { return track_; }
    // The fields as the stored track has them.
    Fields storedFields() const;
    // Save needs a title that is not blank.
    static bool canSave(const Fields& fields);
    // The file facts as shown: label, value.
    QList<QPair<QString, QString>> fileFacts() const;

    // ---- the file's own tags ----
    // A draft is blank (or there is no artwork): the file's tags may fill it.
    bool needsFileMetadata(const Fields& fields) const;
    // True once, when the file's tags are to be read for these drafts.
    bool startsFileMetadataRead(const Fields& fields);
    QCoro::Task<std::optional<TrackMetadata>> readFileMetadata();
    // Blank drafts take the file's values, so typing during the read stays;
    // artwork the user picked or removed meanwhile stays as they left it.
    Fields filledFromFile(Fields fields, const TrackMetadata& metadata);

    // ---- artwork ----
    const std::optional<QByteArray>& artworkDraft() const { return artwork_; }
    // A pick starts; its number tells whether it still lands when it ends.
    quint64 startPicturePick() { return ++pickGeneration_; }
    // No later pick or removal superseded `pick`.
    bool isCurrentPick(quint64 pick) const { return pick == pickGeneration_; }
    void setPickedArtwork(const QByteArray& jpeg);
    void removeArtwork();
    // Reads a picked picture and makes it a JPEG of at most 900 px; none for
    // files that are missing, empty, too large or not pictures. Any thread.
    static std::optional<QByteArray> pictureJPEG(const QString& path);

    // ---- saving ----
    // Stores the drafts in the track (a blank title stores nothing and
    // returns an empty message). On a refusal the record goes back to its
    // stored values and the store's message (maybe empty) is returned.
    std::optional<QString> save(const Fields& fields);
    void deleteTrackPermanently();
    // A permanent deletion leaves one of the track's files on disk: a file
    // (its own or a copy's) that exists outside the app-managed folder.
    bool deletionKeepsAFile() const;

private:
    LibraryManager& library_;
    std::shared_ptr<Track> track_;
    std::optional<QByteArray> artwork_;
    bool artworkTouched_ = false;
    bool didAttemptFileMetadataLoad_ = false;
    quint64 pickGeneration_ = 0;
};

}  // namespace corvanel
