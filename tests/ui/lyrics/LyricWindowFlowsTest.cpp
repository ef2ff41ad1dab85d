// Flows of the lyric window that must end and say how they ended: a broken
// lyric file, a search held back by the lyrics service, and the window as
// the app opens it.
#include "ui/lyrics/LyricWindowFixture.h"

#include "app/SectionHosts.h"
#include "app/WindowManager.h"
#include "lyrics/GDStudioProvider.h"
#include "lyrics/GDStudioRateLimiter.h"
#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "model/LocalizationManager.h"
#include "model/NetworkStatusMonitor.h"
#include "platform/files/AppPaths.h"
#include "platform/net/HttpSession.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/FakeWindowSystem.h"
#include "support/LoopbackHttpServer.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/TitleBarView.h"
#include "ui/lyrics/LyricView.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace corvanel {
namespace {

using namespace test;

class LyricWindowFlowsTest : public LyricWindowFixture {
protected:
    void TearDown() override {
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
        LyricWindowFixture::TearDown();
    }
    static QString stateText(const LyricView& view) {
        return view.findChild<QLabel*>(QStringLiteral("lyricStateText"))->text();
    }
};

// The window says what the management sheet says when a file cannot be read
// as lyrics, whether it came through the import button or a drop; a good
// file says nothing and shows.
TEST_F(LyricWindowFlowsTest, ABrokenLyricFileSaysItCouldNotBeParsed) {
    useLyrics();
    const QString broken = writeFile(QStringLiteral("broken.lrc"), "no time tags here\njust words\n");
    const QString good = writeFile(QStringLiteral("good.lrc"), "[00:01.00]one\n[00:03.00]two\n[00:05.00]three\n");
    auto t = playing(QStringLiteral("a.flac"));
    LyricView view(context, nullptr, defaults.get());
    view.resize(400, 585);
    view.show();
    drainEvents();
    ASSERT_EQ(view.panel(), LyricViewLogic::Panel::noLyrics);

    struct Way {
        const char* name;
        std::function<void(const QString&)> import;
    };
    const Way ways[] = {
        {"import button",
         [&](const QString& path) {
             dialogs->answer = path;
             QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("lyricImportButton")), Qt::LeftButton);
         }},
        {"drop",
         [&](const QString& path) {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(path)});
             const QPoint at(200, 300);
             QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&view, &enter);
             QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&view, &move);
             QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&view, &drop);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.import(broken);
        ASSERT_TRUE(runEventsUntil([&] { return view.importNotice() && view.importNotice()->isVisible(); }));
        EXPECT_EQ(view.importNotice()->text(), QStringLiteral("Import failed: the file could not be parsed."));
        EXPECT_EQ(view.panel(), LyricViewLogic::Panel::noLyrics);
        // The keyboard closes it.
        QTest::keyClick(view.importNotice(), Qt::Key_Return);
        ASSERT_TRUE(runEventsUntil([&] { return !view.importNotice() || !view.importNotice()->isVisible(); }));
    }
    ways[0].import(good);
    ASSERT_TRUE(runEventsUntil([&] { return view.panel() == LyricViewLogic::Panel::lyrics; }));
    drainEvents();
    EXPECT_FALSE(view.importNotice() && view.importNotice()->isVisible());
}

// Held back by the lyrics service's request limit, the window says the service
// is busy and when it tries again, in the interface language, instead of
// "Searching"; Stop ends the wait at once and leaves the no-lyrics panel.
TEST_F(LyricWindowFlowsTest, ABusyServiceIsSaidAndStopEndsTheWait) {
    LoopbackHttpServer server;
    server.on(QStringLiteral("/api.php"), HttpResponse{200, {{"Content-Type", "application/json"}}, "[]", {}, {}});
    HttpSession session;
    for (SupportedLanguage language : {SupportedLanguage::english, SupportedLanguage::arabic}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        // Room for one request in five minutes: the lookup's second one waits.
        GDStudioRateLimiter limiter(1, 300);
        std::vector<std::unique_ptr<LyricsProviderProtocol>> providers;
        providers.push_back(std::make_unique<GDStudioProvider>(
            QStringLiteral("GDStudio"), server.baseUrl() + QStringLiteral("/api.php"),
            QStringList{QStringLiteral("netease"), QStringLiteral("kuwo")}, &session, &limiter));
        useLyrics(std::move(providers));
        auto song = track(QStringLiteral("song-%1.flac").arg(rawValue(language)), 60);
        song->setArtist(QStringLiteral("Someone"));
        player->setQueue({song}, 0, std::nullopt, false, std::nullopt);
        ASSERT_TRUE(playAndWait());
        auto view = std::make_unique<LyricView>(context, nullptr, defaults.get());
        view->resize(400, 585);
        view->show();
        // A new manager's first search starts at once; the clock stands still.
        ASSERT_TRUE(runEventsUntil([&] { return lyrics->searchResumesAt().has_value(); }));
        const QString time = LyricViewLogic::resumeTimeText(*lyrics->searchResumesAt(), rawValue(language));
        const QString busy = LocalizationManager::fillPlaceholders(
            LocalizationManager::shared().localizedString(QStringLiteral("ios.lyrics.serviceBusy")), {time});
        EXPECT_EQ(view->panel(), LyricViewLogic::Panel::searching);
        EXPECT_EQ(stateText(*view), busy);
        EXPECT_NE(stateText(*view),
                  LocalizationManager::shared().localizedString(QStringLiteral("lyric.state.searching")));
        EXPECT_TRUE(view->findChild<QProgressBar*>()->isVisible());

        player->stop();
        // Ends without the five minutes passing.
        ASSERT_TRUE(runEventsUntil([&] { return view->panel() == LyricViewLogic::Panel::noLyrics; }));
        EXPECT_FALSE(lyrics->isSearching());
        EXPECT_FALSE(lyrics->searchResumesAt());
        EXPECT_EQ(stateText(*view), LocalizationManager::shared().localizedString(QStringLiteral("lyric.state.noLyrics")));
        view.reset();
        drainEvents();
    }
}

// The lyric window as the app opens it, a detached section window: its title
// and header are the section's as the tables write it (small capitals in the
// header), with pin and close, and the view inside draws no second bar.
TEST_F(LyricWindowFlowsTest, TheOpenedLyricWindowShowsTheSectionsOwnHeader) {
    registerLyricView();
    UserDefaults shared(dir.path() + QStringLiteral("/shared.conf"));
    SettingsManager::setShared(std::make_unique<SettingsManager>(&shared));
    FakeWindowSystem windowSystem{{QRectF(0, 0, 1440, 900)}};
    {
        WindowManager windows;
        for (SupportedLanguage language : {SupportedLanguage::english, SupportedLanguage::arabic}) {
            SCOPED_TRACE(rawValue(language).toStdString());
            LocalizationManager::shared().setLanguage(language);
            windows.detachSection(LibrarySection::lyrics);
            drainEvents();
            ManagedWindow* window = windows.detachedWindow(LibrarySection::lyrics);
            ASSERT_TRUE(window);
            const QString showLyrics = LocalizationManager::shared().localizedString(QStringLiteral("menubar.view.showLyrics"));
            EXPECT_EQ(window->windowTitle(), showLyrics);
            auto* host = window->findChild<DetachedSectionWindowHost*>();
            ASSERT_TRUE(host);
            EXPECT_TRUE(host->header()->isVisible());
            auto* title = host->header()->findChild<QLabel*>(QStringLiteral("sectionTitle"));
            ASSERT_TRUE(title);
            EXPECT_EQ(title->text(), showLyrics);
            EXPECT_EQ(title->font().capitalization(), QFont::SmallCaps);
            EXPECT_TRUE(host->header()->button(QStringLiteral("pin")));
            EXPECT_TRUE(host->header()->button(QStringLiteral("close")));
            EXPECT_FALSE(host->header()->button(QStringLiteral("backToDrawer")));
            auto* view = host->findChild<LyricView*>();
            ASSERT_TRUE(view);
            EXPECT_FALSE(view->titleBar()->isVisible());
            // Its close button ends the window.
            QToolButton* close = host->header()->button(QStringLiteral("close"));
            EXPECT_EQ(close->accessibleName(), LocalizationManager::shared().localizedString(QStringLiteral("common.close")));
            QTest::mouseClick(close, Qt::LeftButton);
            drainEvents();
            EXPECT_FALSE(windows.detachedWindow(LibrarySection::lyrics));
        }
    }
    drainEvents();
    SettingsManager::setShared(nullptr);
}

}  // namespace
}  // namespace corvanel
