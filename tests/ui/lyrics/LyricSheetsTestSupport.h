/*
 * Gives each test a SQLite store in its own temporary directory and an AppContext pointing at it.
 * Helpers then plant lyrics for a track in three places: a subtitle file beside the audio,
 * transcript segments in the store, or a manager's cache. SetUp has to run before any of them
 * touches the store, because `store()` dereferences the pointer it fills in. A test passes each
 * source its own word, so the text it reads back tells which source won.
 */
#pragma once

// The lyric sheets' fixture: a real lyrics manager and store, tracks over
// real audio files, and a file panel that answers with a set path.

#include "lyrics/LyricsManagerTestSupport.h"

#include "ui/kit/AppContext.h"
#include "ui/kit/FileDialogs.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/StoreStack.h"
#include "support/AudioFixtures.h"
#include "ui/lyrics/LyricsManagementModel.h"
#include "ui/lyrics/LyricsManagementView.h"
#include "ui/lyrics/LyricsSourceSnapshot.h"

#include <QLabel>
#include <QTemporaryDir>
#include <memory>

namespace corvanel::test {

// Answers every panel with the path it was given.
class AnsweringDialogs : public FileDialogs {
public:
    // While unset, the reply still comes, carrying nullopt instead of a path.
    std::optional<QString> answer;
    QStringList lastExtensions;
    void openFile(QWidget*, FilePanel, const QString&, const QStringList& extensions, Answer reply) override {
        lastExtensions = extensions;
        // The reply runs before openFile returns, so a test needs no event loop for the panel
        // itself.
        reply(answer);
    }
    void saveFile(QWidget*, FilePanel, const QString&, const QString&, const QStringList&, Answer reply) override {
        reply(answer);
    }
};

inline TimedSubtitleLine line(double start, double end, const QString& text,
                              std::optional<QString> translation = std::nullopt) {
    return TimedSubtitleLine{start, end, text, std::move(translation), TimedSubtitleLine::Source::lyrics};
}

class LyricSheetsTest : public LyricsManagerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        context.viewContext = &stack->persistentContainer().viewContext();
        context.theme = AppTheme::current();
        auto d = std::make_unique<AnsweringDialogs>();
        // Taken before ownership moves to the shared slot; use it only until TearDown clears that
        // slot.
        dialogs = d.get();
        FileDialogs::setShared(std::move(d));
    }
    void TearDown() override { FileDialogs::setShared(nullptr); }

    ModelContext& store() { return *context.viewContext; }
    QString text(const char* key) const { return context.text(QString::fromLatin1(key)); }
    QString path(const QString& name) const { return dir.path() + u'/' + name; }

    // A stored track over a one-second WAV file.
    std::shared_ptr<Track> wavTrack(const QString& base, const QString& title = QStringLiteral("Song")) {
        const QString media = path(base + QStringLiteral(".wav"));
        EXPECT_TRUE(writeAudioFile(media, ToneSpec{}));
        auto t = store().insertNew<Track>();
        t->setTitle(title);
        t->setArtist(QStringLiteral("Singer"));
        // Set by hand, not measured: the entity says 60 while the WAV lasts one second.
        t->setDuration(60);
        t->setFileURLString(media);
        EXPECT_TRUE(store().save().ok());
        return t;
    }
    // Writes three SRT cues; for i = 2 the cue is number 3, from 00:00:04,000 to 00:00:05,500,
    // with the text "word 2". The fixed "00:00:0" prefix leaves room for one digit, so the loop
    // can't go past i = 4. Use the same base as `wavTrack` to put both files side by side.
    void sidecar(const QString& base, const QString& word) {
        QByteArray srt;
        for (int i = 0; i < 3; ++i)
            srt += QByteArray::number(i + 1) + "\n00:00:0" + QByteArray::number(i * 2) + ",000 --> 00:00:0" +
                   QByteArray::number(i * 2 + 1) + ",500\n" + word.toUtf8() + " " + QByteArray::number(i) + "\n\n";
        ASSERT_TRUE(writeFile(path(base + QStringLiteral(".srt")), srt));
    }
    // Uses the sidecar's timings, so segment 2 also runs from 4.0 to 5.5 and only the text
    // differs.
    void transcript(const Track& t, const QString& word) {
        for (int i = 0; i < 3; ++i) {
            auto seg = store().insertNew<LearningSegment>();
            seg->setTrackID(t.id());
            seg->setOrder(i);
            seg->setStartTime(i * 2.0);
            seg->setEndTime(i * 2.0 + 1.5);
            seg->setText(word + QStringLiteral(" %1").arg(i));
        }
        ASSERT_TRUE(store().save().ok());
    }
    void cache(LyricsManager& m, const Track& t, Lyrics::Origin origin, const QString& word) {
        Lyrics l = makeLyrics({word + QStringLiteral(" a"), word + QStringLiteral(" b")});
        // The entry must carry the track's own lyrics id, in place of whatever `makeLyrics` set.
        l.id = LyricsTrackInfo::of(t).lyricsID;
        ASSERT_TRUE(m.cacheStore().saveLyricsToCache(l.withOrigin(origin), t));
    }
    std::unique_ptr<LyricsManagementView> sheet(LyricsManager& m, std::shared_ptr<Track> t,
                                                bool startsInSearch = false) {
        // The callback captures the fixture, so the sheet must not outlive it.
        auto view =
            std::make_unique<LyricsManagementView>(context, std::move(t), &m, startsInSearch, [this] { ++changes; });
        // The unique_ptr owns the sheet; deletion on close would free it a second time.
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        return view;
    }
    LyricsSourceSnapshot refreshed(LyricsManagementModel& model) {
        bool done = false;
        // Destroyed before `done`, so after a timeout a late completion can't write to a dead
        // local.
        QObject guard;
        QCoro::connect(model.refreshSource(), &guard, [&] { done = true; });
        EXPECT_TRUE(runEventsUntil([&] { return done; }));
        return model.sourceSnapshot();
    }
    QLabel* label(QWidget& w, const char* name) { return w.findChild<QLabel*>(QString::fromLatin1(name)); }

    // Declared before `stack`, so the store is destroyed before its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    AppContext context;
    AnsweringDialogs* dialogs = nullptr;
    // Shared by all sheets a test makes; it isn't reset between them.
    int changes = 0;
};

}  // namespace corvanel::test
