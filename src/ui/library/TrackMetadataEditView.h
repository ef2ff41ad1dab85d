#pragma once

#include "ui/library/TrackMetadataEditForm.h"

#include <QByteArray>
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;

namespace corvanel {

class ImagePicker;
class LibraryManager;
class Track;
struct TrackMetadata;

// The sheet that edits one track's tags and cover in the library (never in
// the user's file). Edits are drafts until Save; blank drafts are filled once
// from the file's own tags; a picked picture becomes a JPEG of at most 900 px
// on a worker. A failed save says so and keeps the sheet open with the
// drafts. The drafts' rules and the save live in TrackMetadataEditForm.
// Window-modal, no nested event loop.
class TrackMetadataEditView : public QDialog {
    Q_OBJECT
public:
    using Confirmation = std::function<void(QWidget* parent, const QString& title, const QString& message,
                                            const QString& confirmText, std::function<void()> confirmed)>;

    TrackMetadataEditView(LibraryManager& library, std::shared_ptr<Track> track, QWidget* parent = nullptr);
    ~TrackMetadataEditView() override;

    void setImagePicker(ImagePicker* picker) { picker_ = picker; }
    void setConfirmation(Confirmation confirmation) { confirm_ = std::move(confirmation); }

    TrackMetadataEditForm& form() { return form_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* artistField() const { return artist_; }
    QLineEdit* albumField() const { return album_; }
    QLineEdit* genreField() const { return genre_; }
    QLineEdit* yearField() const { return year_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* chooseArtworkButton() const { return choose_; }
    QPushButton* removeArtworkButton() const { return remove_; }
    QPushButton* deleteButton() const { return delete_; }
    // The red line under the artwork row or the save error; empty when none.
    QString errorText() const;
    QString photoErrorText() const;
    bool isLoadingFileMetadata() const { return loadingMetadata_; }
    bool isLoadingPhoto() const { return photoLoads_ > 0; }

    // Starts the one read of the file's tags when drafts are blank.
    void loadFileMetadataIfNeeded();
    void applyFileMetadata(const TrackMetadata& metadata);
    bool needsFileMetadata() const;
    // Save: true when the store took the values (the sheet closes).
    bool saveChanges();
    // Ends a picture pick: the bytes of the chosen file, converted on a
    // worker; a later pick supersedes an earlier one.
    void loadPicture(const QString& path);

Q_SIGNALS:
    void pictureLoaded();
    void fileMetadataLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TrackMetadataEditForm::Fields fields() const;
    void refreshArtwork();
    void refreshSaveEnabled();
    void pickPicture();
    void confirmDelete();

    TrackMetadataEditForm form_;
    ImagePicker* picker_;
    Confirmation confirm_;
    QLineEdit* title_;
    QLineEdit* artist_;
    QLineEdit* album_;
    QLineEdit* genre_;
    QLineEdit* year_;
    QLabel* preview_;
    QPushButton* choose_;
    QPushButton* remove_;
    QProgressBar* photoBusy_;
    QProgressBar* metadataBusy_;
    QLabel* photoError_;
    QLabel* saveError_;
    QPushButton* save_;
    QPushButton* cancel_;
    QPushButton* delete_;
    bool loadingMetadata_ = false;
    int photoLoads_ = 0;
};

}  // namespace corvanel
