// The preferences window as the user meets it: opened by the window manager
// on the stored category, switched by the sidebar or by another window
// writing the category, reopened where it was left, toasts at its foot.
#include "app/LocalizedRootView.h"
#include "app/ManagedWindow.h"
#include "app/WindowManager.h"
#include "model/ToastManager.h"
#include "support/FakeWindowSystem.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/ToastView.h"
#include "ui/kit/ViewFactories.h"
#include "ui/preferences/PreferenceCategory.h"
#include "ui/preferences/PreferencesTestSupport.h"
#include "ui/preferences/PreferencesView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Adds a window manager and the registered preferences view to the base fixture. Both depend on
// the defaults and settings the base sets up, so they come up after it and go down before it.
class PreferencesWindowTest : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        // Registrations left by an earlier test are dropped first, so the preferences view is the
        // one factory these tests rely on.
        ViewFactories::reset();
        PreferencesView::registerView();
        WindowManager::setShared(std::make_unique<WindowManager>());
    }
    void TearDown() override {
        // The window is closed while its manager still exists, and the drain that follows lets the
        // deferred part of closing finish before the manager is replaced.
        if (ManagedWindow* window = WindowManager::shared().auxiliaryWindows().preferencesWindow())
            window->close();
        drainEvents();
        WindowManager::setShared(nullptr);
        ViewFactories::reset();
        PreferencesTest::TearDown();
    }
    // Opens (or fronts) the window and returns its view.
    static PreferencesView* open() {
        WindowManager::shared().showPreferencesWindow();
        drainEvents();
        ManagedWindow* window = WindowManager::shared().auxiliaryWindows().preferencesWindow();
        return window ? window->findChild<PreferencesView*>() : nullptr;
    }
    // Reads the title from the sidebar's current row rather than from the view's selected
    // category, so a sidebar that lags behind the pane shows up as a failure.
    static QString shownTitle(PreferencesView* view) {
        return view->sidebar()->currentIndex().data(Qt::DisplayRole).toString();
    }

    // As a fixture member it exists before SetUp and is destroyed after TearDown, so it covers the
    // whole life of the window.
    FakeWindowSystem screens;
};

// Matching is exact: no trimming, no change of case, no tolerance for a trailing null character.
// Whatever fails to match, including an absent or empty text, falls back to general.
TEST_F(PreferencesWindowTest, StoredTextPicksTheCategoryExactly) {
    const struct {
        std::optional<QString> stored;
        PreferenceCategory shown;
    } cases[] = {
        {std::nullopt, PreferenceCategory::general},
        {u"About"_qs, PreferenceCategory::general},
        {u"about"_qs, PreferenceCategory::about},
        {u""_qs, PreferenceCategory::general},
        {u" learning"_qs, PreferenceCategory::general},
        {u"learning"_qs, PreferenceCategory::learning},
        {u"appearance"_qs, PreferenceCategory::appearance},
        {QString(10000, u'x'), PreferenceCategory::general},
        {u"stage\u0000"_qs, PreferenceCategory::general},
    };
    for (const auto& c : cases) {
        // The cut to 20 characters keeps the 10000-character case from flooding the failure
        // message.
        SCOPED_TRACE(c.stored.value_or(u"(absent)"_qs).left(20).toStdString());
        EXPECT_EQ(PreferenceCategories::fromStored(c.stored), c.shown);
    }
    // The appearance title has a key outside the preferences.category pattern that learning
    // follows, so a key cannot be put together from the stored text alone.
    EXPECT_EQ(PreferenceCategories::titleKey(PreferenceCategory::appearance), u"preferences.appearance.theme"_qs);
    EXPECT_EQ(PreferenceCategories::titleKey(PreferenceCategory::learning), u"preferences.category.learning"_qs);
}

TEST_F(PreferencesWindowTest, OpensOnGeneralWithTheSidebarFocusedAndOneRowSelected) {
    PreferencesView* view = open();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->selectedCategory(), PreferenceCategory::general);
    EXPECT_EQ(view->currentPane()->objectName(), u"generalPane"_qs);
    EXPECT_EQ(view->sidebar()->width(), 180);
    EXPECT_EQ(view->size(), QSize(700, 500));
    EXPECT_EQ(view->sidebar()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(shownTitle(view), u"General"_qs);
    EXPECT_EQ(view->window()->focusWidget(), view->sidebar());
    QStringList titles;
    for (int row = 0; row < view->sidebar()->model()->rowCount(); ++row)
        titles << view->sidebar()->model()->index(row, 0).data().toString();
    // Row order is part of the check. The learning title is looked up while the others are literal
    // English, so the test needs the fresh language preference to resolve to English.
    EXPECT_EQ(titles, (QStringList{u"General"_qs, u"Themes"_qs, u"Audio"_qs, u"Lyrics"_qs, u"Window"_qs, u"Stage"_qs,
                                   LocalizationManager::shared().localizedString(u"preferences.category.learning"_qs),
                                   u"About"_qs}));
    // The absent key stays absent until the user picks a row.
    EXPECT_FALSE(defaults().contains(PreferenceCategories::kSelectedCategoryKey));
}

TEST_F(PreferencesWindowTest, CapitalisedAboutShowsGeneralAndLowerCaseShowsAbout) {
    defaults().setValue(PreferenceCategories::kSelectedCategoryKey, u"About"_qs);
    PreferencesView* view = open();
    EXPECT_EQ(view->currentPane()->objectName(), u"generalPane"_qs);
    // Falling back to general must not rewrite the stored text: it still reads "About" after the
    // window has opened on the general pane.
    EXPECT_EQ(defaults().stringValue(PreferenceCategories::kSelectedCategoryKey), u"About"_qs);
    WindowManager::shared().auxiliaryWindows().preferencesWindow()->close();
    drainEvents();
    defaults().setValue(PreferenceCategories::kSelectedCategoryKey, u"about"_qs);
    view = open();
    EXPECT_EQ(view->currentPane()->objectName(), u"aboutPane"_qs);
}

TEST_F(PreferencesWindowTest, EndInTheSidebarStoresAboutAndAClickStoresItsRow) {
    PreferencesView* view = open();
    view->sidebar()->setFocus();
    // End moves to the last row, which is about. The stored value and the pane are checked with no
    // drain between, so the change has to be made within the key press itself.
    QTest::keyClick(view->sidebar(), Qt::Key_End);
    EXPECT_EQ(defaults().stringValue(PreferenceCategories::kSelectedCategoryKey), u"about"_qs);
    EXPECT_EQ(view->currentPane()->objectName(), u"aboutPane"_qs);
    // Row 2 is Audio, counting from zero. visualRect() answers in viewport coordinates, so the
    // click goes to the viewport and not to the list view itself.
    const QRect audioRow = view->sidebar()->visualRect(view->sidebar()->model()->index(2, 0));
    QTest::mouseClick(view->sidebar()->viewport(), Qt::LeftButton, {}, audioRow.center());
    EXPECT_EQ(defaults().stringValue(PreferenceCategories::kSelectedCategoryKey), u"audio"_qs);
    EXPECT_EQ(view->currentPane()->objectName(), u"audioPane"_qs);
    // A click below the last row leaves the shown row selected.
    QTest::mouseClick(view->sidebar()->viewport(), Qt::LeftButton, {},
                      QPoint(40, view->sidebar()->viewport()->height() - 5));
    EXPECT_EQ(view->sidebar()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(shownTitle(view), u"Audio"_qs);
}

TEST_F(PreferencesWindowTest, LearningWrittenWhileOpenSwitchesTheOneWindow) {
    PreferencesView* view = open();
    ManagedWindow* window = WindowManager::shared().auxiliaryWindows().preferencesWindow();
    // The value is written straight to the defaults, as another window would do it, with no call
    // on the view. The view has to notice the change once events run.
    defaults().setValue(PreferenceCategories::kSelectedCategoryKey, u"learning"_qs);
    drainEvents();
    EXPECT_EQ(view->selectedCategory(), PreferenceCategory::learning);
    EXPECT_EQ(shownTitle(view), LocalizationManager::shared().localizedString(u"preferences.category.learning"_qs));
    // Opening again fronts the same window on the same category.
    PreferencesView* again = open();
    // Comparing the pointers kept from the first opening tells a fronted window from a second one
    // that merely shows the same category.
    EXPECT_EQ(WindowManager::shared().auxiliaryWindows().preferencesWindow(), window);
    EXPECT_EQ(again, view);
    EXPECT_EQ(again->selectedCategory(), PreferenceCategory::learning);
}

TEST_F(PreferencesWindowTest, ReopensOnTheCategoryLeft) {
    PreferencesView* view = open();
    // This goes through the view's own method instead of the sidebar. The choice must reach the
    // stored value, since that is what a later window starts from.
    view->selectCategory(PreferenceCategory::window);
    EXPECT_EQ(view->currentPane()->objectName(), u"windowPane"_qs);
    WindowManager::shared().auxiliaryWindows().preferencesWindow()->close();
    drainEvents();
    // The manager lets go of the window once closing has been followed by a drain; from here on
    // the old view pointer must not be used, and open() supplies a new one.
    EXPECT_FALSE(WindowManager::shared().auxiliaryWindows().preferencesWindow());
    view = open();
    EXPECT_EQ(view->selectedCategory(), PreferenceCategory::window);
    EXPECT_EQ(view->currentPane()->objectName(), u"windowPane"_qs);
}

// Escape closes the window wherever its focus is: the sidebar, or a field
// of a pane that does not use the key itself.
TEST_F(PreferencesWindowTest, EscapeClosesTheWindow) {
    const struct {
        const char* where;
        const char* category;
    } cases[] = {{"the sidebar", "general"}, {"a text field of the AI Companion pane", "learning"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // The category is stored before opening, so the window comes up directly on the pane that
        // holds the wanted field. Each pass ends with the window closed, so the next one builds it
        // anew.
        defaults().setValue(PreferenceCategories::kSelectedCategoryKey, QString::fromLatin1(c.category));
        PreferencesView* view = open();
        ASSERT_TRUE(view);
        QWidget* window = view->window();
        window->show();
        // A widget gains real keyboard focus only in an active window. Without this, the
        // hasFocus() assertion below would stop the test before the key is sent.
        QApplication::setActiveWindow(window);
        QWidget* target = view->sidebar();
        if (QString::fromLatin1(c.category) != u"general"_qs) {
            const auto fields = view->currentPane()->findChildren<QLineEdit*>();
            ASSERT_FALSE(fields.isEmpty());
            target = fields.first();
        }
        target->setFocus(Qt::TabFocusReason);
        drainEvents();
        ASSERT_TRUE(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Escape);
        drainEvents();
        EXPECT_EQ(WindowManager::shared().auxiliaryWindows().preferencesWindow(), nullptr);
    }
}

TEST_F(PreferencesWindowTest, EveryCategoryBuildsItsPaneAfresh) {
    PreferencesView* view = open();
    for (PreferenceCategory category : allCases<PreferenceCategory>()) {
        SCOPED_TRACE(rawValue(category).toStdString());
        // Selecting a category may delete the old pane, and QPointer then turns null instead of
        // dangling. The visibility check below is skipped in that case.
        QPointer<QWidget> before = view->currentPane();
        view->selectCategory(category);
        drainEvents();
        ASSERT_TRUE(view->currentPane());
        EXPECT_TRUE(view->currentPane()->isVisible());
        // The category already on screen may keep its pane, so the hidden check applies only when
        // a different one has taken its place.
        if (before && before != view->currentPane()) {
            EXPECT_FALSE(before->isVisible());
        }
    }
}

TEST_F(PreferencesWindowTest, ToastsShowAtTheWindowsFootNotInTheSharedQueue) {
    PreferencesView* view = open();
    view->toastManager()->show(ToastType::success, u"Saved"_qs);
    drainEvents();
    ASSERT_EQ(view->toastContainer()->toastViews().size(), 1);
    EXPECT_TRUE(ToastManager::shared().toasts().isEmpty());
    // The container covers the whole view, so its geometry says nothing about where a toast
    // stands; the toast's own rectangle is mapped to the view for that.
    EXPECT_EQ(view->toastContainer()->geometry(), view->rect());
    ToastView* toast = view->toastContainer()->toastViews().first();
    const QRect onView(toast->mapTo(view, QPoint()), toast->size());
    // With the view 500 high and 700 wide, the toast must start below 250 and have its centre
    // within 2 pixels of 350.
    EXPECT_GT(onView.top(), view->height() / 2);
    EXPECT_NEAR(onView.center().x(), view->width() / 2, 2);
}

TEST_F(PreferencesWindowTest, ALanguageChangeRetitlesSidebarAndTitleBar) {
    PreferencesView* view = open();
    settings().setAppLanguage(u"de"_qs);
    drainEvents();
    // The view is looked up again because the language change may have rebuilt the window's
    // content, which would leave the earlier pointer dangling.
    view = WindowManager::shared().auxiliaryWindows().preferencesWindow()->findChild<PreferencesView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->sidebar()->model()->index(0, 0).data().toString(),
              LocalizationManager::shared().localizedString(u"preferences.category.general"_qs));
    // Without this check, a lookup that falls back to English would satisfy the comparison above
    // even though nothing was translated.
    EXPECT_NE(view->sidebar()->model()->index(0, 0).data().toString(), u"General"_qs);
    QStringList labels;
    // The title is searched for among all labels of the bar, and the texts found are printed on
    // failure.
    for (QLabel* label : view->titleBar()->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(LocalizationManager::shared().localizedString(u"preferences.window.title"_qs)))
        << labels.join(u'|').toStdString();
}

}  // namespace
