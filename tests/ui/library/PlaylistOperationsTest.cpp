// The playlist view's list operations on a real store: adding tracks,
// shareable files, moving a track to the trash.
#include "model/MediaFormats.h"
#include "ui/library/PlaylistViewState.h"

#include "ui/library/PlaylistViewStateFixture.h"

#include <QFile>

namespace corvanel::test {
namespace {

using PlaylistOperationsTest = PlaylistViewStateFixture;

TEST_F(PlaylistOperationsTest, AddingATrackReportsDuplicatesAndFailures) {
    auto p = lettered(2);
    auto other = playlist(QStringLiteral("Other \"%@\" <b>x</b>"), {});
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    s.selectPlaylist(PlaylistIdentifier::custom(p->id()));
    s.operations().addTrackToPlaylist(byTitle("A"), s.playlistWithID(p->id()));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Already in \"List\"")});
    EXPECT_EQ(s.rowHighlight().highlightedTrackID(), byTitle("A")->id());
    s.operations().addTrackToPlaylist(byTitle("A"), s.playlistWithID(other->id()));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Added to \"Other \"%@\" <b>x</b>\""));
    EXPECT_TRUE(s.playlistWithID(other->id())->containsTrack(byTitle("A")->id()));
    refuseSaves();
    s.operations().addTrackToPlaylist(byTitle("B"), s.playlistWithID(other->id()));
    EXPECT_FALSE(toastTexts().last().startsWith(QStringLiteral("Added to")));
    EXPECT_FALSE(s.playlistWithID(other->id())->containsTrack(byTitle("B")->id()));
    EXPECT_FALSE(s.operations().renamePlaylist(s.playlistWithID(other->id()), QStringLiteral("New")));
    EXPECT_EQ(s.playlistWithID(other->id())->name(), QStringLiteral("Other \"%@\" <b>x</b>"));
    EXPECT_FALSE(s.operations().clearPlaylist(s.playlistWithID(other->id())));
    EXPECT_EQ(s.operations().createPlaylist(QStringLiteral("Refused")), nullptr);
    EXPECT_EQ(s.selectedPlaylist(), PlaylistIdentifier::custom(p->id()));
}

TEST_F(PlaylistOperationsTest, ShareableFiles) {
    struct Case {
        QString file;
        bool create;
        bool expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("song.mp4"), true, true},    {QStringLiteral("song.MP3"), true, true},
        {QStringLiteral("clip.m4v"), true, false},   {QStringLiteral("clip.mov"), true, false},
        {QStringLiteral("gone.flac"), false, false}, {QStringLiteral("http://example.invalid/a.mp3"), false, false},
    };
    for (const Case& c : cases) {
        Track t;
        if (c.file.startsWith(QLatin1String("http"))) {
            t.setFileURLString(c.file);
        } else {
            const QString path = dir.path() + QLatin1Char('/') + c.file;
            if (c.create) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
            t.setFileURLString(path);
        }
        EXPECT_EQ(PlaylistOperations::shareableFileURL(t).has_value(), c.expected) << c.file.toStdString();
    }
}

TEST_F(PlaylistOperationsTest, TrashFailureShowsTheLibrarysMessage) {
    lettered(1);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    auto t = byTitle("A");
    t->setFileURLString(QString());
    s.operations().moveTrackToTrash(t);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("File URL not found")});
}

}  // namespace
}  // namespace corvanel::test
