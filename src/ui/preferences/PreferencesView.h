#pragma once

#include "ui/kit/AppContext.h"
#include "ui/preferences/PreferenceCategory.h"

#include <QPointer>
#include <QWidget>

class QListView;
class QStandardItemModel;
class QVBoxLayout;

namespace corvanel {

class ToastManager;
class ToastContainerView;
class TitleBarView;
class UserDefaults;

// The content of the preferences window: the title bar, the sidebar of
// categories (180 pt wide, one row always selected) and the pane of the
// selected category, built afresh on every switch. The selection lives in the
// user defaults under "preferences.selectedCategory", so the window reopens
// where it was left and other windows open it on a category by writing
// there, also while it is open. Owns a toast queue of its own, drawn at its
// foot. Main thread only.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(const AppContext& context, QWidget* parent = nullptr);
    ~PreferencesView() override;

    // Makes the window manager's preferences window show this view.
    static void registerView();

    PreferenceCategory selectedCategory() const { return shown_; }
    // Stores the category and shows its pane.
    void selectCategory(PreferenceCategory category);

    QListView* sidebar() const { return sidebar_; }
    QWidget* currentPane() const { return pane_; }
    ToastManager* toastManager() const { return toasts_; }
    ToastContainerView* toastContainer() const { return toastLayer_; }
    TitleBarView* titleBar() const { return titleBar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape closes the window, unless the focused control used it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showStoredCategory();
    void showCategory(PreferenceCategory category);
    QWidget* makePane(PreferenceCategory category);

    AppContext context_;
    UserDefaults& defaults_;
    ToastManager* toasts_ = nullptr;
    TitleBarView* titleBar_ = nullptr;
    QListView* sidebar_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QPointer<QWidget> pane_;
    ToastContainerView* toastLayer_ = nullptr;
    PreferenceCategory shown_ = PreferenceCategory::general;
    bool hasShown_ = false;
    bool focusedOnce_ = false;
    bool syncingSelection_ = false;
    int listenerId_ = 0;
};

}  // namespace corvanel
