/*
 * Shows one settings pane at a time beside a list of categories and keeps list, pane and stored
 * category in step. A click or arrow key changes the list's current row, which stores the category
 * and then shows its pane; a write from elsewhere arrives through a defaults listener and only
 * shows it. Both paths end in showCategory, which moves the selection under the syncingSelection_
 * flag so that the list's signals do not start the cycle again. The toast layer lies over
 * everything, outside the layouts, and is sized by hand.
 */
#include "ui/preferences/PreferencesView.h"

#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsChanges.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/ToastView.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "ui/preferences/AboutPreferencesView.h"
#include "ui/preferences/AppearancePreferencesView.h"
#include "ui/preferences/AudioPreferencesView.h"
#include "ui/preferences/GeneralPreferencesView.h"
#include "ui/preferences/LearningAIPreferencesView.h"
#include "ui/preferences/LyricsPreferencesView.h"
#include "ui/preferences/StagePreferencesView.h"
#include "ui/preferences/WindowPreferencesView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace corvanel {
namespace {
constexpr int kSidebarWidth = 180;

// Symbols the icon table lacks are drawn with a near stand-in.
QString drawableSymbol(const QString& name) {
    if (SymbolIcons::contains(name))
        return name;
    if (name == QLatin1String("paintpalette"))
        return QStringLiteral("photo.on.rectangle");
    if (name == QLatin1String("character.book.closed"))
        return QStringLiteral("book");
    return QStringLiteral("circle");
}
}  // namespace

PreferencesView::PreferencesView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), defaults_(UserDefaults::standard()) {
    setObjectName(QStringLiteral("preferencesView"));
    setFixedSize(700, 500);
    const ThemeTokens tokens = ThemeTokens::current();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, tokens.background);
    setPalette(palette);

    // Must exist before the first pane is made, because makePane hands it by reference to the
    // lyrics and learning panes.
    toasts_ = new ToastManager(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TitleBarView::Options options;
    options.title = context_.text(QStringLiteral("preferences.window.title"));
    titleBar_ = new TitleBarView(options, this);
    column->addWidget(titleBar_);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, tokens.surface);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto* split = new QHBoxLayout;
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    sidebar_ = new QListView(this);
    sidebar_->setObjectName(QStringLiteral("preferencesSidebar"));
    sidebar_->setFixedWidth(kSidebarWidth);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sidebar_->setIconSize(QSize(16, 16));
    sidebar_->setSpacing(2);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setAccessibleName(context_.text(QStringLiteral("preferences.window.title")));
    rows_ = new QStandardItemModel(this);
    // showCategory finds a row by the category's integer value, so allCases has to list the
    // categories in the order of those values, starting at 0.
    for (PreferenceCategory category : allCases<PreferenceCategory>()) {
        auto* item = new QStandardItem(
            SymbolIcons::icon(drawableSymbol(PreferenceCategories::symbolName(category)), tokens.secondaryText),
            context_.text(PreferenceCategories::titleKey(category)));
        // The raw value travels with the row as text and is decoded again when the row becomes
        // current.
        item->setData(rawValue(category), Qt::UserRole);
        item->setFont(ThemeTokens::systemFont(13));
        // 180 - 8 = 172 wide, which leaves room for the list's spacing of 2 on either side.
        item->setSizeHint(QSize(kSidebarWidth - 8, 28));
        rows_->appendRow(item);
    }
    sidebar_->setModel(rows_);
    split->addWidget(sidebar_);

    detail_ = new QWidget(this);
    detail_->setObjectName(QStringLiteral("preferencesDetail"));
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(12, 12, 12, 12);
    split->addWidget(detail_, 1);
    column->addLayout(split, 1);

    // In no layout, so resizeEvent has to give it its geometry.
    toastLayer_ = new ToastContainerView(toasts_, this);
    toastLayer_->setObjectName(QStringLiteral("preferencesToasts"));

    connect(sidebar_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Skips moves made by showCategory itself, and an invalid index, which carries no
                // category.
                if (syncingSelection_ || !current.isValid())
                    return;
                if (const auto category = fromRawValue<PreferenceCategory>(current.data(Qt::UserRole).toString()))
                    selectCategory(*category);
            });
    // A click on empty space would leave no row selected: the shown one stays.
    connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // showCategory selects the row again and then returns early, because its pane is already
        // there; the pane keeps its state.
        if (!syncingSelection_ && !sidebar_->selectionModel()->hasSelection())
            showCategory(shown_);
    });

    // Other windows write the key to open us on a category.
    const QPointer<PreferencesView> self(this);
    // The callback holds a QPointer instead of this, and the work is queued to the event loop. The
    // pointer is tested when the queued call runs, since the view may be gone by then, and the
    // category is read at that moment, so several quick writes end on the latest one.
    listenerId_ = UserDefaultsChanges::addListener(defaults_, [self](const QString& key) {
        if (key != PreferenceCategories::kSelectedCategoryKey)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    self->showStoredCategory();
            },
            Qt::QueuedConnection);
    });

    // Comes last because it needs the rows, the detail layout and the toast layer.
    showStoredCategory();
    sidebar_->setFocus();
}

PreferencesView::~PreferencesView() { UserDefaultsChanges::removeListener(listenerId_); }

// Registers a factory only; no view is built until it is called. The view comes back without a
// parent, so the caller has to take ownership.
void PreferencesView::registerView() {
    ViewFactories::setPreferencesView([](const AppContext& context) -> QWidget* { return new PreferencesView(context); });
}

void PreferencesView::selectCategory(PreferenceCategory category) {
    // Writes only when the key is missing or holds another value. After a write the listener's
    // queued call finds this category already shown and builds nothing.
    if (!defaults_.stringValue(PreferenceCategories::kSelectedCategoryKey) ||
        *defaults_.stringValue(PreferenceCategories::kSelectedCategoryKey) != rawValue(category))
        PreferenceCategories::store(defaults_, category);
    showCategory(category);
}

// Reads without writing, so opening the window or following another window's write does not store
// anything again.
void PreferencesView::showStoredCategory() { showCategory(PreferenceCategories::stored(defaults_)); }

// Safe to repeat for the same category: the selection is corrected if needed, but the pane is
// rebuilt only on a change or when it no longer exists.
void PreferencesView::showCategory(PreferenceCategory category) {
    const QModelIndex index = rows_->index(int(category), 0);
    if (!sidebar_->selectionModel()->isSelected(index) || sidebar_->currentIndex() != index) {
        // Without the flag, currentChanged would call selectCategory from here, and merely showing
        // a category could write it to the defaults.
        syncingSelection_ = true;
        sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        syncingSelection_ = false;
    }
    // shown_ starts as general before anything is on screen, so equality alone does not prove that
    // a pane exists. pane_ is a QPointer and turns null if the pane is destroyed.
    if (hasShown_ && category == shown_ && pane_)
        return;
    hasShown_ = true;
    shown_ = category;
    if (pane_) {
        // Deletion waits for the event loop, so that a handler of the old pane still on the stack
        // can finish; until then the pane must be out of the layout and hidden.
        detailLayout_->removeWidget(pane_);
        pane_->hide();
        pane_->deleteLater();
    }
    pane_ = makePane(category);
    // A pane that names itself keeps its name, as the stage pane does with "stagePane"; others get
    // "pane." plus the raw value.
    pane_->setObjectName(pane_->objectName().isEmpty() ? QStringLiteral("pane.") + rawValue(category)
                                                       : pane_->objectName());
    detailLayout_->addWidget(pane_);
    pane_->show();
    toastLayer_->raise();
}

QWidget* PreferencesView::makePane(PreferenceCategory category) {
    switch (category) {
    case PreferenceCategory::general: return new GeneralPreferencesView(context_);
    case PreferenceCategory::appearance: return new AppearancePreferencesView(context_);
    case PreferenceCategory::audio: return new AudioPreferencesView(context_);
    case PreferenceCategory::window: return new WindowPreferencesView(context_);
    case PreferenceCategory::about: return new AboutPreferencesView(context_);
    case PreferenceCategory::stage: return new StagePreferencesView(context_);
    // Prefers the lyrics manager of the context and falls back to the shared one of the window
    // controls.
    case PreferenceCategory::lyrics:
        return new LyricsPreferencesView(
            context_, context_.lyrics ? *context_.lyrics : WindowControls::shared().lyricsManager(), *toasts_);
    case PreferenceCategory::learning: return new LearningAIPreferencesView(context_, *toasts_);
    }
    // Reached only by a value that matches none of the cases.
    return ViewFactories::makePlaceholder(context_, context_.text(PreferenceCategories::titleKey(category)));
}

void PreferencesView::keyPressEvent(QKeyEvent* event) {
    // When the view is itself the top-level window, or a modifier is held, Escape goes on to the
    // base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && window() != this) {
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sidebar takes the keyboard when the window opens (and after a
    // rebuild for a new language or theme).
    if (!focusedOnce_) {
        focusedOnce_ = true;
        sidebar_->setFocus();
    }
}

void PreferencesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt holds back the resize event of a hidden widget until it is shown, so the fixed size set
    // early in the constructor does not lead here before the toast layer exists.
    toastLayer_->setGeometry(rect());
    toastLayer_->raise();
}

}  // namespace corvanel
