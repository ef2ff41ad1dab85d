// The Stage pane and its dialog over the one stored stage-scene preference.
#include "ui/kit/AppContext.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesTestSupport.h"
#include "ui/preferences/StagePreferencesModel.h"
#include "ui/preferences/StagePreferencesView.h"
#include "ui/preferences/StageSettingsDialog.h"
#include "ui/stage/StageSettingsPreviewCard.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test;

namespace {

using P = PlayerStageScenePreference;
// The key is spelled out here instead of taken from the application code, so renaming the stored
// preference, which would lose users' choices, makes these tests fail.
const QString kKey = QStringLiteral("playerStageScenePreference");

class StagePreferencesTest : public PreferencesTest {
protected:
    // The pane is shown and events are drained before it is handed over, so callers can read
    // switches and cells at once. The caller owns the pane.
    std::unique_ptr<StagePreferencesView> show() {
        auto pane = std::make_unique<StagePreferencesView>(AppContext::current(false));
        pane->resize(508, 467);
        pane->show();
        drainEvents();
        return pane;
    }
    // Returns the object names of the checked cells in grid order. An empty list means that no
    // cell is marked, which is expected both for off and for a scene without a cell.
    static QStringList marked(StagePreferencesView& pane) {
        QStringList names;
        for (QAbstractButton* cell : pane.cells())
            if (cell->isChecked())
                names << cell->objectName();
        return names;
    }
};

// Three kinds of text differ here: off clears the marks and the switch, subtitleSpotlight is valid
// and previewed but has no cell to mark, and undecodable text such as "Off" reads as automatic.
TEST_F(StagePreferencesTest, StoredTextsReadAsThePaneShowsThem) {
    const struct {
        std::optional<QString> stored;
        bool enabled;
        QStringList marked;
        P preview;
    } cases[] = {
        {std::nullopt, true, {u"sceneCell.automatic"_qs}, P::automatic},
        {u"off"_qs, false, {}, P::automatic},
        {u"lyricStage"_qs, true, {u"sceneCell.lyricStage"_qs}, P::lyricStage},
        {u"subtitleSpotlight"_qs, true, {}, P::subtitleSpotlight},
        {u"Off"_qs, true, {u"sceneCell.automatic"_qs}, P::automatic},
        {QString(10000, u'x'), true, {u"sceneCell.automatic"_qs}, P::automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(u"(absent)"_qs).left(20).toStdString());
        // The cases share one set of defaults, so the absent case has to remove what the case
        // before it stored.
        if (c.stored)
            defaults().setValue(kKey, *c.stored);
        else
            defaults().remove(kKey);
        auto pane = show();
        EXPECT_EQ(pane->enableSwitch()->isChecked(), c.enabled);
        EXPECT_EQ(marked(*pane), c.marked);
        EXPECT_EQ(pane->previewPreference(), c.preview);
        EXPECT_EQ(pane->previewCard()->preference(), c.preview);
        // Showing the pane leaves the stored text as it was, even when the text cannot be decoded.
        EXPECT_EQ(defaults().stringValue(kKey), c.stored);
    }
    EXPECT_EQ(StagePreferencesModel::cells().size(), 12);
    EXPECT_FALSE(StagePreferencesModel::cells().contains(P::subtitleSpotlight));
    EXPECT_FALSE(StagePreferencesModel::cells().contains(P::off));
}

TEST_F(StagePreferencesTest, OffThenOnStoresAutomaticAndTheLastPreviewStays) {
    auto pane = show();
    pane->findChild<QAbstractButton*>(u"sceneCell.lyricStage"_qs)->click();
    EXPECT_EQ(defaults().stringValue(kKey), u"lyricStage"_qs);
    QTest::mouseClick(pane->enableSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults().stringValue(kKey), u"off"_qs);
    EXPECT_TRUE(marked(*pane).isEmpty());
    // Off has no scene of its own, so the preview keeps the last one, lyricStage. Switching on
    // again does not bring that back: automatic is stored and previewed.
    EXPECT_EQ(pane->previewPreference(), P::lyricStage);
    QTest::mouseClick(pane->enableSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults().stringValue(kKey), u"automatic"_qs);
    EXPECT_EQ(pane->previewPreference(), P::automatic);
    EXPECT_EQ(marked(*pane), QStringList{u"sceneCell.automatic"_qs});
}

TEST_F(StagePreferencesTest, ChoosingAutoOverUndecodableTextStoresAndAnnouncesNothing) {
    defaults().setValue(kKey, u"junk"_qs);
    auto pane = show();
    // The spy starts after the pane is up, so it counts what the clicks cause and nothing from
    // setting up.
    QSignalSpy changes(&settings(), &SettingsManager::playerStageScenePreferenceChanged);
    pane->findChild<QAbstractButton*>(u"sceneCell.automatic"_qs)->click();
    // "junk" already reads as automatic, so choosing automatic changes nothing: no signal is sent
    // and the old text stays. The auroraFlow click then shows that a real change still gets
    // through.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(defaults().stringValue(kKey), u"junk"_qs);
    pane->findChild<QAbstractButton*>(u"sceneCell.auroraFlow"_qs)->click();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(defaults().stringValue(kKey), u"auroraFlow"_qs);
}

TEST_F(StagePreferencesTest, GridColumnsFollowTheWidth) {
    // The second column appears exactly at 310. A width of 0, as before the first layout, still
    // gives one column, so a division by the count stays defined.
    EXPECT_EQ(StagePreferencesModel::columnCount(596), 3);
    EXPECT_EQ(StagePreferencesModel::columnCount(309), 1);
    EXPECT_EQ(StagePreferencesModel::columnCount(310), 2);
    EXPECT_EQ(StagePreferencesModel::columnCount(0), 1);
}

TEST_F(StagePreferencesTest, TheDialogClosesByItsButtonAndPreviewsOnlyWhileShown) {
    auto plain = show();
    EXPECT_EQ(plain->closeButton(), nullptr);
    // The plain pane goes away before the dialog is built, so just one pane reacts to the clicks
    // below.
    plain.reset();

    StageSettingsDialog dialog(AppContext::current(false));
    EXPECT_EQ(dialog.size(), QSize(620, 720));
    dialog.show();
    drainEvents();
    ASSERT_TRUE(dialog.pane()->closeButton());
    EXPECT_TRUE(dialog.pane()->previewCard()->isTicking());
    dialog.pane()->findChild<QAbstractButton*>(u"sceneCell.turntable"_qs)->click();
    // The spy is attached after the scene was chosen, so the single count belongs to the close
    // button.
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.pane()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    // Closing hides the dialog without destroying it, so the preview's ticking has to stop by
    // itself. The scene was stored when its cell was clicked and survives the closing.
    EXPECT_FALSE(dialog.pane()->previewCard()->isTicking());
    EXPECT_EQ(defaults().stringValue(kKey), u"turntable"_qs);
}

}  // namespace
