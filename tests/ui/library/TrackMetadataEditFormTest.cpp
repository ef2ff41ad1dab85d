// The track metadata editor's drafts without widgets, on a real store: what
// the file's tags fill, picks superseded by later picks or a removal, and a
// save the store takes or refuses.
#include "model/Track.h"
#include "library/LibraryTrackList.h"
#include "model/TrackMetadata.h"
#include "platform/store/Database.h"
#include "player/PlayerFixture.h"
#include "ui/library/TrackMetadataEditForm.h"

#include <QImage>

namespace corvanel::test {
namespace {

class TrackMetadataEditFormTest : public PlayerFixture {
protected:
    // Reloads the library's track list after the track is made, so the list is read from the store
    // with that track already created. The returned pointer is the one the tests edit and check.
    std::shared_ptr<Track> stored(const QString& name) {
        auto t = track(name);
        library->trackList().loadTracks();
        return t;
    }
};

// storedFields() turns the track into text drafts, and canSave() judges drafts alone, so it can be
// called without a form.
TEST_F(TrackMetadataEditFormTest, FieldsStartFromTheTrackAndNeedATitle) {
    auto t = stored(QStringLiteral("start.flac"));
    t->setArtist(QStringLiteral("Artist"));
    t->setYear(0);
    TrackMetadataEditForm form(*library, t);
    const TrackMetadataEditForm::Fields fields = form.storedFields();
    EXPECT_EQ(fields.title, QStringLiteral("start.flac"));
    EXPECT_EQ(fields.artist, QStringLiteral("Artist"));
    EXPECT_EQ(fields.year, QString());  // no year is a blank field, not "0"
    EXPECT_TRUE(TrackMetadataEditForm::canSave(fields));
    // A title of nothing but white space counts as missing, while the other four fields may be
    // empty.
    EXPECT_FALSE(TrackMetadataEditForm::canSave({QStringLiteral(" \n"), {}, {}, {}, {}}));
    EXPECT_EQ(form.fileFacts().front().second, QStringLiteral("start.flac"));
}

TEST_F(TrackMetadataEditFormTest, FileTagsAreReadOnceAndFillOnlyBlankDrafts) {
    auto t = stored(QStringLiteral("fill.flac"));
    TrackMetadataEditForm form(*library, t);
    // Artist and year are empty and the album is a single space; title and genre are already
    // typed, so the file's values must not replace them.
    TrackMetadataEditForm::Fields drafts{QStringLiteral("Mine"), QString(), QStringLiteral(" "), QStringLiteral("Jazz"),
                                         QString()};
    EXPECT_TRUE(form.needsFileMetadata(drafts));
    EXPECT_TRUE(form.startsFileMetadataRead(drafts));
    // The first call claims the read, so a second one is turned down even though the same drafts
    // still have blanks.
    EXPECT_FALSE(form.startsFileMetadataRead(drafts));
    TrackMetadata metadata;
    metadata.title = QStringLiteral("File title");
    metadata.artist = QStringLiteral("  File artist ");
    metadata.album = QStringLiteral("   ");
    metadata.genre = QStringLiteral("Rock");
    metadata.year = 1984;
    metadata.artworkData = QByteArray("cover");
    // The text comes back as new fields, but the picture goes into the form itself, which is why
    // it is checked through artworkDraft().
    const auto filled = form.filledFromFile(drafts, metadata);
    EXPECT_EQ(filled.title, QStringLiteral("Mine"));
    // The tag's outer spaces are trimmed on the way in. The album tag is only spaces, so the draft
    // keeps its own single space.
    EXPECT_EQ(filled.artist, QStringLiteral("File artist"));
    EXPECT_EQ(filled.album, QStringLiteral(" "));
    EXPECT_EQ(filled.genre, QStringLiteral("Jazz"));
    EXPECT_EQ(filled.year, QStringLiteral("1984"));
    EXPECT_EQ(form.artworkDraft(), std::optional<QByteArray>(QByteArray("cover")));

    // Artwork removed before the tags arrive stays removed.
    TrackMetadataEditForm removed(*library, t);
    removed.removeArtwork();
    // The returned fields are ignored here; the call matters only for what it does to the form's
    // artwork.
    removed.filledFromFile(drafts, metadata);
    EXPECT_FALSE(removed.artworkDraft().has_value());
}

TEST_F(TrackMetadataEditFormTest, ALaterPickOrARemovalSupersedesAPick) {
    TrackMetadataEditForm form(*library, stored(QStringLiteral("pick.flac")));
    // Each pick gets a number, and starting another makes the earlier number stale. A slow picture
    // load can compare its number before it hands over a result.
    const quint64 first = form.startPicturePick();
    const quint64 second = form.startPicturePick();
    EXPECT_FALSE(form.isCurrentPick(first));
    EXPECT_TRUE(form.isCurrentPick(second));
    // Gives the form a picture first, so the removal below has something to clear as well as a
    // pending pick to cancel.
    form.setPickedArtwork(QByteArray("second"));
    const quint64 third = form.startPicturePick();
    form.removeArtwork();
    EXPECT_FALSE(form.isCurrentPick(third));
    EXPECT_FALSE(form.artworkDraft().has_value());
}

TEST_F(TrackMetadataEditFormTest, PicturesBecomeSmallJPEGs) {
    const QString big = dir.path() + QStringLiteral("/big.png");
    QImage image(QSize(1800, 1200), QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(big, "PNG"));
    // The 1800 by 1200 source is scaled so that its longer side equals kArtworkPixelSize. A
    // missing file or a directory gives no value.
    const auto jpeg = TrackMetadataEditForm::pictureJPEG(big);
    ASSERT_TRUE(jpeg.has_value());
    const QImage decoded = QImage::fromData(*jpeg, "JPEG");
    EXPECT_EQ(std::max(decoded.width(), decoded.height()), TrackMetadataEditForm::kArtworkPixelSize);
    EXPECT_FALSE(TrackMetadataEditForm::pictureJPEG(dir.path() + QStringLiteral("/missing.png")).has_value());
    EXPECT_FALSE(TrackMetadataEditForm::pictureJPEG(dir.path()).has_value());
}

TEST_F(TrackMetadataEditFormTest, SaveStoresTrimmedDraftsOrRollsBack) {
    auto t = stored(QStringLiteral("save.flac"));
    TrackMetadataEditForm form(*library, t);
    // The year is 1999 in Arabic-Indic digits, so saving has to convert them. A result of nullopt
    // means success; a refused save returns a value instead.
    EXPECT_EQ(form.save({QStringLiteral(" New \n"), QStringLiteral(" A "), QString(), QString(),
                         QStringLiteral("\u0661\u0669\u0669\u0669")}),
              std::nullopt);
    EXPECT_EQ(t->title(), QStringLiteral("New"));
    EXPECT_EQ(t->artist(), QStringLiteral("A"));
    EXPECT_EQ(t->year(), 1999);
    EXPECT_FALSE(view().hasChanges());

    // From here on the trigger aborts every update of the Track table, so it must come after the
    // save that is meant to succeed.
    view().database()->exec(
        QStringLiteral("CREATE TRIGGER refuse_track BEFORE UPDATE ON \"Track\" BEGIN "
                       "SELECT RAISE(ABORT, 'store refused'); END"));
    const auto refused = form.save({QStringLiteral("Refused"), {}, {}, {}, {}});
    ASSERT_TRUE(refused.has_value());
    // The refused title is undone on the track object too, and no pending change is left for a
    // later save to pick up.
    EXPECT_EQ(t->title(), QStringLiteral("New"));
    EXPECT_FALSE(view().hasChanges());
}

}  // namespace
}  // namespace corvanel::test
