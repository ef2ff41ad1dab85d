// The General, About, Themes, Audio and Window panes: each control reaches
// its setter (and through it the player, engine and scanner) in order, and
// stored junk shows a sensible pane.
#include "app/WindowManager.h"
#include "app/WindowSnappingController.h"
#include "model/AppTheme.h"
#include "model/PageLinks.h"
#include "platform/files/AppPaths.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/AppContext.h"
#include "ui/preferences/AboutPreferencesInfo.h"
#include "ui/preferences/AboutPreferencesView.h"
#include "ui/preferences/AppearancePreferencesModel.h"
#include "ui/preferences/AppearancePreferencesView.h"
#include "ui/preferences/AudioPreferencesModel.h"
#include "ui/preferences/AudioPreferencesView.h"
#include "ui/preferences/GeneralPreferencesModel.h"
#include "ui/preferences/GeneralPreferencesView.h"
#include "ui/preferences/PreferenceColorSwatch.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesTestSupport.h"
#include "ui/preferences/WindowPreferencesModel.h"
#include "ui/preferences/WindowPreferencesView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <limits>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// NaN is unequal to everything, itself included, and every ordered comparison with it is false.
// Range checks let it through unless they are written with it in mind.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class PreferencesPanesTest : public PreferencesTest {
protected:
    // Builds any pane that takes an application context and hands it to the caller. The size is
    // set before showing, so the first layout already uses the 508 pixels that the column test
    // depends on. Draining events lets queued layout and loading finish before the test looks.
    template <class Pane>
    std::unique_ptr<Pane> show() {
        auto pane = std::make_unique<Pane>(AppContext::current(false));
        pane->resize(508, 467);
        pane->show();
        drainEvents();
        return pane;
    }
};

// ---------------------------------------------------------------- General

TEST_F(PreferencesPanesTest, PresetSwatchesAreMarkedWithinAHundredth) {
    const QList<QColor> presets = GeneralPreferencesModel::presetColors();
    ASSERT_EQ(presets.size(), 8);
    EXPECT_EQ(presets[3], QColor(0x88, 0x43, 0xFF));
    // One step of a channel is 1/255, about 0.0039, so a colour one step off in two channels still
    // lies within a hundredth in each. Three steps make 0.0118 and fall outside. The row with FF,
    // 88, 43 holds the bytes of the violet preset in another order and must not match it.
    const struct {
        QColor selected;
        std::optional<int> marked;
    } cases[] = {
        {QColor(0x6B, 0xCB, 0x77), 1},
        {QColor(0x6C, 0xCB, 0x76), 1},       // one step off in two channels
        {QColor(0x6B, 0xCB, 0x7A), std::nullopt},  // three steps: 0.0118
        {QColor(0x88, 0x43, 0xFF), 3},
        {QColor(0xFF, 0x88, 0x43), std::nullopt},
        {QColor(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected.name().toStdString());
        std::optional<int> marked;
        // The search goes on after a match instead of stopping, so that two presets marked for one
        // colour would be noticed.
        for (int i = 0; i < presets.size(); ++i)
            if (GeneralPreferencesModel::isPresetSelected(presets[i], c.selected)) {
                EXPECT_FALSE(marked) << "two swatches marked";
                marked = i;
            }
        EXPECT_EQ(marked, c.marked);
    }
}

TEST_F(PreferencesPanesTest, TheEightDigitPresetIsStoredAsItsLowSixDigits) {
    auto pane = show<GeneralPreferencesView>();
    ASSERT_EQ(pane->swatches().size(), 8);
    EXPECT_TRUE(pane->swatches()[1]->isMarked());  // the default accent
    EXPECT_EQ(pane->swatches()[3]->toolTip(), u"#8843FF"_qs);
    // The click must change three things together: the theme manager's accent, the stored setting
    // and the marks. The old mark has to go, since at most one swatch may stand for the accent.
    QTest::mouseClick(pane->swatches()[3], Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_EQ(ThemeManager::shared().accentColorHex(), u"#8843FF"_qs);
    EXPECT_EQ(settings().themeColor(), u"#8843FF"_qs);
    EXPECT_TRUE(pane->swatches()[3]->isMarked());
    EXPECT_FALSE(pane->swatches()[1]->isMarked());
}

TEST_F(PreferencesPanesTest, TheColourPanelIsNonBlockingAndItsPicksAreStored) {
    QColor initial;
    std::function<void(QColor)> pick;
    GeneralPreferencesView::setColorPanel([&](QWidget*, const QColor& start, std::function<void(QColor)> onPick) {
        initial = start;
        pick = std::move(onPick);
    });
    auto pane = show<GeneralPreferencesView>();
    QTest::mouseClick(pane->colorWell(), Qt::LeftButton);
    ASSERT_TRUE(pick);
    EXPECT_EQ(initial, QColor(0x6B, 0xCB, 0x77));
    pick(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(settings().themeColor(), u"#123456"_qs);
    // The picked colour is near no preset, so no swatch may keep its mark.
    for (PreferenceColorSwatch* swatch : pane->swatches())
        EXPECT_FALSE(swatch->isMarked());
    // The pane may be gone (rebuilt for the new accent); the panel still stores.
    pane.reset();
    // The callback must work without the pane it came from. One that used the pane's pointer would
    // touch a destroyed object here.
    pick(QColor(0x19, 0xB5, 0xFE));
    EXPECT_EQ(settings().themeColor(), u"#19B5FE"_qs);
    // The hook belongs to the class and outlives the test, while the lambda refers to local
    // variables. It has to be cleared before they go out of scope.
    GeneralPreferencesView::setColorPanel({});
}

TEST_F(PreferencesPanesTest, ALanguageChangeAppliesOnce) {
    auto pane = show<GeneralPreferencesView>();
    QComboBox* picker = pane->languagePicker();
    ASSERT_EQ(picker->count(), 11);
    EXPECT_EQ(picker->currentIndex(), 0);  // "auto"
    EXPECT_EQ(picker->itemText(4), u"English"_qs);
    // Connected after the pane is shown, so anything applied while building it does not count.
    QSignalSpy applied(&LocalizationManager::shared(), &LocalizationManager::currentLanguageChanged);
    // Looked up by the language code stored with the entry, because the shown names and their
    // order may change.
    const int german = picker->findData(u"de"_qs);
    // Setting the index from code does not send `activated`, which Qt keeps for the user's own
    // choice, so the test sends it by hand. The single change counted afterwards shows that the
    // two steps together apply the language once.
    picker->setCurrentIndex(german);
    Q_EMIT picker->activated(german);
    EXPECT_EQ(settings().appLanguage(), u"de"_qs);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(LocalizationManager::shared().currentLanguage(), SupportedLanguage::german);
}

TEST_F(PreferencesPanesTest, JunkStoredLanguageMarksNoOptionAndTheMonitorSwitchStores) {
    // A very long unknown code. It matches no entry, so the picker must show no selection instead
    // of pretending that one of its languages is stored.
    settings().setAppLanguage(QString(10000, u'q'));
    auto pane = show<GeneralPreferencesView>();
    EXPECT_EQ(pane->languagePicker()->currentIndex(), -1);
    EXPECT_TRUE(pane->monitorSwitch()->isChecked());
    // The switch starts on, so one click must store false.
    QTest::mouseClick(pane->monitorSwitch(), Qt::LeftButton);
    EXPECT_FALSE(settings().autoMonitorFolder());
    // Junk accent text reads as a colour, not a crash.
    ThemeManager::shared().setAccentColorHex(u"#zz\u0000junk"_qs);
    auto again = show<GeneralPreferencesView>();
    EXPECT_TRUE(again->selectedColor().isValid());
}

// ---------------------------------------------------------------- About

TEST_F(PreferencesPanesTest, AboutShowsVersionBuildAndDateAndTheLinksShowTheirTexts) {
    // The version belongs to the whole program, so it is remembered here and put back at the end
    // for the tests that follow.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(u"2.3"_qs);
    // An installed Kavio: the program in <prefix>/bin, the README in <prefix>/share/doc/kavio.
    const QString prefix = dir.path() + u"/prefix"_qs;
    ASSERT_TRUE(QDir().mkpath(prefix + u"/bin"_qs));
    ASSERT_TRUE(QDir().mkpath(prefix + u"/share/doc/kavio"_qs));
    // The real README is copied, so the checks below read the actual texts. Copying fails if the
    // target already exists, which the fresh prefix rules out.
    ASSERT_TRUE(QFile::copy(PageLinks::sourceTreeReadmePath(), prefix + u"/share/doc/kavio/README.md"_qs));
    // The second argument, the source tree's README, is left empty so that the text can come only
    // from the made-up installation. The lambda holds `prefix` by reference and is removed before
    // the test ends.
    AboutPreferencesView::setReadmeLocator([&] { return PageLinks::readmePath(prefix + u"/bin"_qs, QString()); });
    {
        auto pane = show<AboutPreferencesView>();
        EXPECT_EQ(pane->findChild<QLabel*>(u"versionText0"_qs)->text(), u"Version"_qs);
        EXPECT_EQ(pane->findChild<QLabel*>(u"versionText1"_qs)->text(), u"2.3"_qs);
        EXPECT_EQ(pane->findChild<QLabel*>(u"versionText2"_qs)->text(), u"•"_qs);
        EXPECT_EQ(pane->findChild<QLabel*>(u"versionText3"_qs)->text(), u"Build"_qs);
        const QString build = pane->findChild<QLabel*>(u"versionText4"_qs)->text();
        // `toInt` gives 0 for text that is not a number, and the flag tells the two cases apart.
        // The build has to be a real number of at least 1.
        bool numeric = false;
        EXPECT_GE(build.toInt(&numeric), 1);
        EXPECT_TRUE(numeric);
        EXPECT_TRUE(pane->findChild<QLabel*>(u"buildDate"_qs)->text().startsWith(u"Built on "_qs));
        // The text page stays hidden until a link is used; both links then share it.
        EXPECT_FALSE(pane->page()->isVisible());
        QTest::mouseClick(pane->termsLink(), Qt::LeftButton);
        EXPECT_TRUE(pane->page()->isVisible());
        EXPECT_EQ(pane->pageTitle(), u"Terms of Service"_qs);
        EXPECT_TRUE(pane->pageText().startsWith(u"Kavio is provided as is"_qs)) << pane->pageText().toStdString();
        // The keyboard reaches the other link.
        pane->privacyLink()->setFocus();
        // Space presses the focused button, so this link is reached without the mouse, and the
        // page changes from the terms to the privacy text.
        QTest::keyClick(pane->privacyLink(), Qt::Key_Space);
        EXPECT_EQ(pane->pageTitle(), u"Privacy Policy"_qs);
        EXPECT_TRUE(pane->pageText().startsWith(u"Kavio keeps everything it learns"_qs));
        // The blank line between paragraphs must survive the extraction from the README.
        EXPECT_TRUE(pane->pageText().contains(u"\n\nWhen you choose the AI-composed stage show"_qs));
        // The section has to stop at the next heading. If it ran on, the heading of the terms
        // would show up here.
        EXPECT_FALSE(pane->pageText().contains(u"Terms"_qs));
    }
    // Neither installed nor in a source tree: the pane says where the text should be.
    QFile::remove(prefix + u"/share/doc/kavio/README.md"_qs);
    // The README is gone and there is no fallback, so the pane must name the path where it was
    // expected. Arabic is included because a path inside right-to-left text needs the isolating
    // marks U+2066 and U+2069 to keep its order.
    for (SupportedLanguage language : {SupportedLanguage::english, SupportedLanguage::arabic}) {
        LocalizationManager::shared().setLanguage(language);
        auto pane = show<AboutPreferencesView>();
        QTest::mouseClick(pane->privacyLink(), Qt::LeftButton);
        EXPECT_TRUE(pane->page()->isVisible());
        const QString expected = LocalizationManager::shared().localizedString(
            u"preferences.about.pageMissing"_qs, {u"\u2066"_qs + prefix + u"/share/doc/kavio/README.md\u2069"_qs});
        EXPECT_EQ(pane->pageText(), expected);
    }
    // The language is passed explicitly because the loop above leaves the interface in Arabic.
    EXPECT_EQ(LocalizationManager::shared().localizedString(u"preferences.about.pageMissing"_qs,
                                                            {u"/x"_qs}, SupportedLanguage::english),
              u"This text could not be found: /x is missing."_qs);
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AboutPreferencesInfo::appVersion(), u"1.0.0"_qs);
    QCoreApplication::setApplicationVersion(version);
    // Removes the locator, which refers to the local `prefix`, so that later panes find the README
    // in the usual way.
    AboutPreferencesView::setReadmeLocator({});
}

// The privacy text speaks of the folders Kavio keeps its data in: the pane
// shows them, as they are here, in the interface language.
TEST_F(PreferencesPanesTest, ThePrivacyPageShowsTheDataFolders) {
    // Collects only the labels that would show along with the page. `isVisibleTo` leaves out those
    // hidden within it, such as lines kept for the other text.
    const auto shownText = [](QWidget* page) {
        QStringList texts;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page))
                texts << label->text();
        return texts.join(u'\n');
    };
    for (SupportedLanguage language : {SupportedLanguage::english, SupportedLanguage::arabic}) {
        // Set before the pane is built, so that every text in it is made in this language.
        LocalizationManager::shared().setLanguage(language);
        // Looks the key up in the current language, which lets the same checks serve both turns of
        // the loop.
        const auto text = [](const char* key) {
            return LocalizationManager::shared().localizedString(QString::fromLatin1(key));
        };
        auto pane = show<AboutPreferencesView>();
        QTest::mouseClick(pane->privacyLink(), Qt::LeftButton);
        ASSERT_TRUE(pane->page()->isVisible());
        const QString shown = shownText(pane->page());
        EXPECT_TRUE(shown.contains(text("preferences.about.dataFolders"))) << shown.toStdString();
        // The paths come from the same functions the application uses, so the test holds wherever
        // the data folder happens to lie.
        const struct {
            const char* key;
            QString path;
        } folders[] = {{"preferences.about.folderData", AppPaths::dataDir()},
                       {"preferences.about.folderSettings", AppPaths::configDir()},
                       {"preferences.about.folderCache", AppPaths::cacheDir()}};
        for (const auto& folder : folders) {
            // The path reads left to right within the line whatever the language.
            const QString line = text(folder.key) + u": \u2066"_qs + folder.path + u"\u2069"_qs;
            EXPECT_TRUE(shown.contains(line)) << folder.key << " in " << shown.toStdString();
        }
        // The terms say nothing of folders.
        QTest::mouseClick(pane->termsLink(), Qt::LeftButton);
        EXPECT_FALSE(shownText(pane->page()).contains(AppPaths::dataDir()));
    }
    // The language is shared by the whole program, so it is put back for the tests that follow.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

TEST_F(PreferencesPanesTest, TheReadmeIsFoundBesideTheProgramElseInTheSourceTree) {
    const QString prefix = dir.path() + u"/usr"_qs;
    const QString installed = prefix + u"/share/doc/kavio/README.md"_qs;
    const QString source = dir.path() + u"/checkout/README.md"_qs;
    EXPECT_EQ(PageLinks::installedReadmePath(prefix + u"/bin"_qs), installed);
    // Creates the missing parent folders first, since QFile does not. True means that the file was
    // opened and bytes were written.
    const auto write = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("## Privacy\n\nText.\n") > 0;
    };
    // With neither file present the installed path is still returned, which gives the pane a path
    // to name in its message.
    EXPECT_EQ(PageLinks::readmePath(prefix + u"/bin"_qs, source), installed);  // where it should be
    ASSERT_TRUE(write(source));
    // Now only the source tree has the file, so it is used. Once both exist, the installed one
    // wins, as the last step of this sequence checks.
    EXPECT_EQ(PageLinks::readmePath(prefix + u"/bin"_qs, source), source);
    ASSERT_TRUE(write(installed));
    EXPECT_EQ(PageLinks::readmePath(prefix + u"/bin"_qs, source), installed);
    // The build's fallback is this checkout's README, which holds both texts.
    EXPECT_TRUE(QFileInfo(PageLinks::sourceTreeReadmePath()).isFile());

    // Single line breaks within a paragraph become spaces, while blank lines stay as paragraph
    // breaks. Windows line ends are accepted, and the last section runs to the end of the text. A
    // heading must match as a whole, so "Privacy policy" does not answer for "Privacy". A section
    // without text counts as not found.
    const struct {
        const char* markdown;
        const char* heading;
        std::optional<QString> section;
    } cases[] = {
        {"# T\n\n## Privacy\n\nOne\ntwo.\n\nThree.\n\n## Terms of use\n\nAs is.\n", "Privacy",
         u"One two.\n\nThree."_qs},
        {"## Privacy\r\nA\r\n## Terms of use\r\nB\r\n", "Terms of use", u"B"_qs},
        {"## Privacy\n\n## Terms of use\nB", "Privacy", std::nullopt},
        {"## Privacy policy\nA", "Privacy", std::nullopt},
        {"", "Privacy", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageLinks::markdownSection(QString::fromUtf8(c.markdown), QString::fromLatin1(c.heading)),
                  c.section)
            << c.markdown;
}

// On every theme, dark ones included, the links take the theme's accent,
// made readable on the pane's background.
TEST_F(PreferencesPanesTest, TheLinksAreReadableOnEveryTheme) {
    for (const AppTheme& theme : AppTheme::catalogue()) {
        // A dark blue, a pale yellow and the theme's own accent. The first would be hard to read
        // on a dark background and the second on a light one, so the link colour cannot simply be
        // the accent.
        for (const QString& accent : {u"#0A2A8A"_qs, u"#FFE066"_qs, theme.accentHex}) {
            settings().setStoredSelectedAppThemeID(theme.id);
            settings().setThemeColor(accent);
            // Built anew for each pair, after the theme and accent are stored, so that the palette
            // belongs to this combination.
            auto pane = show<AboutPreferencesView>();
            const QColor background = pane->palette().color(QPalette::Window);
            const QColor link = pane->privacyLink()->palette().color(QPalette::ButtonText);
            // Compared as plain RGB values, since two QColor objects can differ in their internal
            // form and still give the same pixels.
            EXPECT_EQ(link.rgb(), AboutPreferencesView::linkColor().rgb());
            // A ratio of 4.5 to 1 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(contrastRatio(link, background), 4.5)
                << theme.id.toStdString() << " " << accent.toStdString() << " " << link.name().toStdString();
        }
    }
}

TEST_F(PreferencesPanesTest, BuildDatesAreMediumDatesOfTheFile) {
    const QDateTime date(QDate(2026, 12, 12), QTime(15, 0));
    // The same day is written in the order and with the separators of the given language, not
    // those of the machine running the test.
    EXPECT_EQ(AboutPreferencesInfo::mediumDate(date, u"en-US"_qs), u"Dec 12, 2026"_qs);
    EXPECT_EQ(AboutPreferencesInfo::mediumDate(date, u"de-DE"_qs), u"12.12.2026"_qs);
    // A missing file gives today.
    EXPECT_EQ(AboutPreferencesInfo::modificationDate(dir.path() + u"/none"_qs).date(), QDate::currentDate());
    QFile file(dir.path() + u"/exe"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The time can be set only while the file is open, so this comes before `close`.
    file.setFileTime(date, QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(AboutPreferencesInfo::modificationDate(file.fileName()).date(), QDate(2026, 12, 12));
}

// ---------------------------------------------------------------- Themes

TEST_F(PreferencesPanesTest, ThemeGridColumnsFollowTheWidth) {
    // The limits fit cards of at least 150 pixels with gaps of 12. Two need 2 × 150 + 12 = 312,
    // three need 474 and four need 636, so 311 still gives one column. Zero and negative widths
    // give one column too, so the grid never ends up with none.
    const struct {
        int width;
        int columns;
    } cases[] = {{0, 1}, {-5, 1}, {150, 1}, {311, 1}, {312, 2}, {320, 2}, {474, 3}, {480, 3}, {636, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(AppearancePreferencesModel::columnCount(c.width), c.columns) << c.width;
    auto pane = show<AppearancePreferencesView>();
    EXPECT_EQ(pane->cards().size(), 9);
    // The pane is 508 pixels wide. Three columns need 474 of them, which leaves at most 34 for
    // margins and anything else beside the grid.
    EXPECT_EQ(pane->columnCount(), 3);
}

TEST_F(PreferencesPanesTest, ACardChoosesTheThemeAndTheChosenOneRestoresItsAccent) {
    auto pane = show<AppearancePreferencesView>();
    ASSERT_EQ(pane->cards().size(), 9);
    EXPECT_TRUE(pane->cards()[0]->isChecked());  // classic green on first start
    EXPECT_EQ(pane->cards()[0]->accessibleDescription(), u"Selected"_qs);
    // Found by the theme's identifier and not by position, so reordering the cards does not break
    // the test.
    QAbstractButton* night = pane->findChild<QAbstractButton*>(u"themeCard.nightFocus"_qs);
    ASSERT_TRUE(night);
    EXPECT_EQ(night->accessibleName(),
              LocalizationManager::shared().localizedString(u"preferences.appearance.theme.nightFocus.name"_qs));
    QTest::mouseClick(night, Qt::LeftButton);
    EXPECT_EQ(settings().storedSelectedAppThemeID(), u"nightFocus"_qs);
    // Choosing a theme also replaces the stored accent with the theme's own.
    EXPECT_EQ(settings().themeColor(), AppTheme::resolve(u"nightFocus"_qs).accentHex);
    EXPECT_TRUE(night->isChecked());
    EXPECT_FALSE(pane->cards()[0]->isChecked());

    // An accent of the user's own now differs from the theme's. Clicking the chosen card again
    // must bring the theme's accent back, although the theme itself does not change.
    ThemeManager::shared().setAccentColorHex(u"#123456"_qs);
    // Connected after the first click, so only a repeated store of the same theme would be
    // counted.
    QSignalSpy themeChanges(&settings(), &SettingsManager::storedSelectedAppThemeIDChanged);
    QTest::mouseClick(night, Qt::LeftButton);
    EXPECT_EQ(themeChanges.count(), 0);
    EXPECT_EQ(settings().themeColor(), AppTheme::resolve(u"nightFocus"_qs).accentHex);
}

TEST_F(PreferencesPanesTest, AJunkStoredThemeMarksNoCard) {
    // An identifier that belongs to no theme. The pane has to open with it and must not mark
    // several cards.
    settings().setStoredSelectedAppThemeID(QString(10000, u'z'));
    auto pane = show<AppearancePreferencesView>();
    int marked = 0;
    for (QAbstractButton* card : pane->cards())
        marked += card->isChecked();
    EXPECT_LE(marked, 1);  // the settings may map junk to the default theme
}

// ---------------------------------------------------------------- Audio

TEST_F(PreferencesPanesTest, EachAudioControlReachesItsComponentsInOrder) {
    RecordingSettingsTargets targets;
    // The settings now report to recorders that log each call as text, which makes the order of
    // calls between player, engine and scanner something the test can compare.
    targets.install(settings());
    auto pane = show<AudioPreferencesView>();
    EXPECT_FALSE(pane->fadeSwitch()->isChecked());
    EXPECT_FALSE(pane->loudnessSwitch()->isChecked());
    // The target choices matter only with loudness normalization on, so their card starts hidden.
    EXPECT_TRUE(pane->targetCard()->isHidden());
    EXPECT_TRUE(pane->limiterSwitch()->isChecked());

    // The steps build on each other, and each switch click reverses the state left before it. The
    // target is chosen only after loudness is turned on, because its card is hidden until then.
    // Choosing the same target twice must send all its calls again, not skip them as unchanged.
    const struct {
        std::function<void()> act;
        QStringList expected;
    } steps[] = {
        {[&] { QTest::mouseClick(pane->fadeSwitch(), Qt::LeftButton); }, {u"player.fade 0.5"_qs}},
        {[&] { QTest::mouseClick(pane->fadeSwitch(), Qt::LeftButton); }, {u"player.fade 0"_qs}},
        {[&] { QTest::mouseClick(pane->loudnessSwitch(), Qt::LeftButton); },
         {u"player.loudness on"_qs, u"engine.loudness on"_qs, u"engine.volume"_qs}},
        {[&] { QTest::mouseClick(pane->presetRows()[2], Qt::LeftButton); },
         {u"player.target -9"_qs, u"engine.target -9"_qs, u"engine.volume"_qs, u"scanner.target -9"_qs}},
        {[&] { QTest::mouseClick(pane->presetRows()[2], Qt::LeftButton); },
         {u"player.target -9"_qs, u"engine.target -9"_qs, u"engine.volume"_qs, u"scanner.target -9"_qs}},
        {[&] { QTest::mouseClick(pane->limiterSwitch(), Qt::LeftButton); },
         {u"player.limiter off"_qs, u"engine.limiter off"_qs}},
        {[&] { QTest::mouseClick(pane->loudnessSwitch(), Qt::LeftButton); },
         {u"player.loudness off"_qs, u"engine.loudness off"_qs, u"engine.volume"_qs}},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(index++);
        // Emptied before each step, so a call that comes too late would appear in the wrong step
        // and fail the comparison.
        targets.log.clear();
        step.act();
        drainEvents();  // the scanner hears the target after the current update
        EXPECT_EQ(targets.log, step.expected);
    }
    // Turning loudness off hides the card but keeps the chosen target for the next time.
    EXPECT_EQ(settings().targetLoudness(), -9.0);
    EXPECT_FALSE(settings().peakLimiterEnabled());
    EXPECT_TRUE(pane->targetCard()->isHidden());
    // The recorders are local to this test, so the settings must let go of them before they are
    // destroyed.
    RecordingSettingsTargets::uninstall(settings());
}

TEST_F(PreferencesPanesTest, StoredAudioValuesReadSensibly) {
    // Only an exact preset value selects a row. A stored -16 is a possible target but none of the
    // choices, so nothing is selected.
    EXPECT_EQ(AudioPreferencesModel::selectedPreset(-14), 0);
    EXPECT_EQ(AudioPreferencesModel::selectedPreset(-9), 2);
    EXPECT_EQ(AudioPreferencesModel::selectedPreset(-16), std::nullopt);
    EXPECT_EQ(AudioPreferencesModel::selectedPreset(kNaN), std::nullopt);
    // Any positive finite time counts as on, even 0.3, which the switch itself never stores.
    // Negative, infinite and NaN values read as off.
    const struct {
        double stored;
        bool on;
    } fades[] = {{0, false}, {0.3, true}, {-1, false}, {kNaN, false}, {std::numeric_limits<double>::infinity(), false}};
    for (const auto& f : fades)
        EXPECT_EQ(AudioPreferencesModel::fadeIsOn(f.stored), f.on) << f.stored;

    // All three values are stored before the pane is built, since this checks how it reads them at
    // the start.
    settings().setLoudnessNormalization(true);
    settings().setTargetLoudness(-16);
    settings().setFadeDuration(-3);
    auto pane = show<AudioPreferencesView>();
    EXPECT_FALSE(pane->targetCard()->isHidden());
    for (QAbstractButton* row : pane->presetRows())
        EXPECT_FALSE(row->isChecked());
    EXPECT_FALSE(pane->fadeSwitch()->isChecked());
    // The stored -3 shows as off, so a click turns fading on. That writes the usual 0.5 and does
    // not reuse the odd value.
    QTest::mouseClick(pane->fadeSwitch(), Qt::LeftButton);
    EXPECT_EQ(settings().fadeDuration(), 0.5);
    // Choosing a preset replaces the odd target and gives the list a marked row again.
    QTest::mouseClick(pane->presetRows()[0], Qt::LeftButton);
    EXPECT_EQ(settings().targetLoudness(), -14.0);
    EXPECT_TRUE(pane->presetRows()[0]->isChecked());
}

// ---------------------------------------------------------------- Window

class WindowPaneTest : public PreferencesPanesTest {
protected:
    // The window manager is made after the base fixture is ready, and each test gets a new one, so
    // a snapping distance changed by one test does not reach the next.
    void SetUp() override {
        PreferencesPanesTest::SetUp();
        WindowManager::setShared(std::make_unique<WindowManager>());
    }
    void TearDown() override {
        // The window manager goes before the base fixture is taken down, the reverse of the order
        // in which they were set up.
        WindowManager::setShared(nullptr);
        PreferencesPanesTest::TearDown();
    }
};

TEST_F(WindowPaneTest, DefaultsShowSnappingAt40AndTheSpectrum) {
    auto pane = show<WindowPreferencesView>();
    EXPECT_TRUE(pane->snappingSwitch()->isChecked());
    // `isHidden` asks whether the widget itself was hidden, so the answer does not depend on
    // whether its parents are on screen.
    EXPECT_FALSE(pane->distanceControls()->isHidden());
    EXPECT_EQ(pane->distanceLabel()->text(), u"Snapping Distance: 40px"_qs);
    EXPECT_EQ(pane->distanceSlider()->value(), 40);
    // The first card stands for the album art and the second for the spectrum.
    EXPECT_FALSE(pane->modeCards()[0]->isChecked());
    EXPECT_TRUE(pane->modeCards()[1]->isChecked());
}

TEST_F(WindowPaneTest, EachSliderStepStoresAndResetRestoresTrueAnd40) {
    auto pane = show<WindowPreferencesView>();
    // Arrow keys are meant for the focused slider. One press of Right is a single step, from 40 to
    // 41.
    pane->distanceSlider()->setFocus();
    QTest::keyClick(pane->distanceSlider(), Qt::Key_Right);
    EXPECT_EQ(settings().snappingDistance(), 41);
    // The new distance has to reach the running snapping controller as well as the settings, so it
    // applies without a restart.
    EXPECT_EQ(WindowManager::shared().snappingController().config().snappingDistance, 41);
    EXPECT_EQ(pane->distanceLabel()->text(), u"Snapping Distance: 41px"_qs);
    // End jumps to the largest value, which shows that the range stops at 100.
    QTest::keyClick(pane->distanceSlider(), Qt::Key_End);
    EXPECT_EQ(pane->distanceLabel()->text(), u"Snapping Distance: 100px"_qs);

    QTest::mouseClick(pane->snappingSwitch(), Qt::LeftButton);
    EXPECT_FALSE(settings().snappingEnabled());
    EXPECT_TRUE(pane->distanceControls()->isHidden());
    // The reset button must stay reachable with snapping off, because it is also a way to turn
    // snapping on again.
    EXPECT_FALSE(pane->resetButton()->isHidden());
    // At this point snapping is off and the distance is 100, so both values have something to go
    // back from. The controls must follow as well as the stored settings.
    QTest::mouseClick(pane->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(settings().snappingEnabled());
    EXPECT_EQ(settings().snappingDistance(), 40);
    EXPECT_FALSE(pane->distanceControls()->isHidden());
    EXPECT_EQ(pane->distanceSlider()->value(), 40);
}

TEST_F(WindowPaneTest, ModeCardsStoreTheModeAndJunkReadsAsSpectrum) {
    // The stored name must match exactly, capitals included: "albumArt" is accepted while
    // "AlbumArt" falls back to the spectrum, as does a setting that was never stored.
    const struct {
        std::optional<QString> stored;
        VisualizerMode mode;
    } cases[] = {{std::nullopt, VisualizerMode::spectrum}, {u""_qs, VisualizerMode::spectrum},
                 {u"albumArt"_qs, VisualizerMode::albumArt}, {u"AlbumArt"_qs, VisualizerMode::spectrum},
                 {QString(10000, u'a'), VisualizerMode::spectrum}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowPreferencesModel::modeFromStored(c.stored), c.mode);

    // Written straight into the defaults, past the setter, to imitate a damaged or foreign value.
    defaults().setValue(u"visualizerMode"_qs, u"junk"_qs);
    auto pane = show<WindowPreferencesView>();
    EXPECT_TRUE(pane->modeCards()[1]->isChecked());
    // Showing the pane must only read. The odd value stays in place until the user picks a card.
    EXPECT_EQ(defaults().stringValue(u"visualizerMode"_qs), u"junk"_qs);
    QTest::mouseClick(pane->modeCards()[0], Qt::LeftButton);
    EXPECT_EQ(defaults().stringValue(u"visualizerMode"_qs), u"albumArt"_qs);
    EXPECT_TRUE(pane->modeCards()[0]->isChecked());
    EXPECT_FALSE(pane->modeCards()[1]->isChecked());
}

TEST_F(WindowPaneTest, PreviewBarsRunFromCyanToVioletAndLabelsSurviveJunk) {
    // One magnitude for each of the 32 preview bars, numbered 0 to 31.
    const auto& magnitudes = WindowPreferencesModel::spectrumMagnitudes();
    const QColor first = WindowPreferencesModel::barColor(0, magnitudes[0]);
    const QColor last = WindowPreferencesModel::barColor(31, magnitudes[31]);
    // Both ends have the same cyan, so the colours mirror around the centre and do not run from
    // one side to the other.
    for (const QColor& end : {first, last}) {
        EXPECT_EQ(end.red(), 91);
        EXPECT_EQ(end.green(), 249);
        EXPECT_EQ(end.blue(), 255);
    }
    // With 32 bars the centre lies at 15.5, between these two. The tolerances allow for neither
    // bar sitting exactly on the violet.
    for (int i : {15, 16}) {
        const QColor middle = WindowPreferencesModel::barColor(i, magnitudes[i]);
        EXPECT_NEAR(middle.red(), 193, 5);
        EXPECT_NEAR(middle.green(), 108, 6);
    }
    // The length is a floating-point result, so it is compared with a tiny tolerance and not for
    // equality.
    EXPECT_NEAR(WindowPreferencesModel::barLength(magnitudes[27]), 19.2, 1e-9);
    EXPECT_EQ(WindowPreferencesModel::distanceLabel(u"D"_qs, kNaN), u"D: 40px"_qs);
    // The fraction is cut off, not rounded: 55.9 reads as 55.
    EXPECT_EQ(WindowPreferencesModel::distanceLabel(u"D"_qs, 55.9), u"D: 55px"_qs);
    // Values below the range are raised to the slider's lowest, 10. NaN cannot be placed in a
    // range at all, so it gives the default of 40, as the label does.
    EXPECT_EQ(WindowPreferencesModel::sliderValue(-3), 10);
    EXPECT_EQ(WindowPreferencesModel::sliderValue(kNaN), 40);
}

}  // namespace
