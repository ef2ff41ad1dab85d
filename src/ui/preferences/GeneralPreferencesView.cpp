/*
 * Builds the pane's three sections from top to bottom, fills them from the settings and the theme,
 * and writes user changes back at once. While the pane exists, picks from the swatches, the dialog
 * or an installed panel all pass through applyPickedColor, which shows the colour before storing
 * its text. selected_ is the shown colour and can differ from the stored accent when it has no hex
 * text. Storing an accent can rebuild the pane, so pick callbacks must not assume that it still
 * exists.
 */
#include "ui/preferences/GeneralPreferencesView.h"

#include "model/ColorHex.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/GeneralPreferencesModel.h"
#include "ui/preferences/PreferenceColorSwatch.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanel {
namespace {
// Holds the one panel override shared by all panes. It starts out empty, which makes
// openColorPanel fall back to its own dialog.
GeneralPreferencesView::ColorPanel& colorPanel() {
    static GeneralPreferencesView::ColorPanel panel;
    return panel;
}

// The colour well: a rounded chip of the chosen colour.
class ColorWellButton : public QPushButton {
public:
    explicit ColorWellButton(QWidget* parent) : QPushButton(parent) {
        setFixedSize(44, 24);
        setCursor(Qt::PointingHandCursor);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens tokens = ThemeTokens::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset turns the 44 by 24 widget into a 43 by 23 outline at (0.5, 0.5), so
        // the one-pixel pen covers whole pixels instead of blurring over two. The inner chip is
        // inset by 4 on each side, which leaves 36 by 16.
        painter.setPen(QPen(hasFocus() ? tokens.accent : tokens.secondaryText, 1));
        painter.setBrush(tokens.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 3, 3);
    }
};
}  // namespace

void GeneralPreferencesView::setColorPanel(ColorPanel panel) { colorPanel() = std::move(panel); }

GeneralPreferencesView::GeneralPreferencesView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("generalPane"));
    // The lambdas below keep a reference to this object, so a SettingsManager passed in the
    // context must outlive the pane.
    SettingsManager& settings = context_.settings ? *context_.settings : SettingsManager::shared();
    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this, true);

    // Language.
    QVBoxLayout* languageSection =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("preferences.general.language")));
    auto* languageRow = new QHBoxLayout;
    languageRow->setSpacing(12);
    languageRow->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.general.language.caption"))));
    languageRow->addStretch(1);
    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("languagePicker"));
    language_->setAccessibleName(context_.text(QStringLiteral("preferences.general.language")));
    for (const auto& option : GeneralPreferencesModel::languageOptions())
        language_->addItem(option.displayName.isEmpty() ? context_.text(QStringLiteral("preferences.general.language.auto"))
                                                        : option.displayName,
                           option.tag);
    // A stored value that matches no option gives -1, which leaves the picker without a selection
    // rather than showing a language that is not set.
    language_->setCurrentIndex(GeneralPreferencesModel::languageIndex(settings.appLanguage()).value_or(-1));
    // activated fires only for a choice by the user, so filling the picker and setting its index
    // above store nothing. Picking the current language again is dropped by the comparison.
    connect(language_, &QComboBox::activated, this, [this, &settings](int index) {
        const QString tag = language_->itemData(index).toString();
        if (tag != settings.appLanguage())
            settings.setAppLanguage(tag);
    });
    // Whoever changes the language while the pane is shown, it is applied
    // once; the window's content is then rebuilt in it.
    connect(&settings, &SettingsManager::appLanguageChanged, this,
            [] { LocalizationManager::shared().applyLanguagePreference(); });
    languageRow->addWidget(language_);
    languageSection->addLayout(languageRow);

    column->addWidget(PreferencesPaneLayout::divider());

    // Theme colour.
    QVBoxLayout* colorSection =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("preferences.appearance.themeColor")));
    auto* colorRow = new QHBoxLayout;
    colorRow->setSpacing(12);
    colorRow->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.appearance.primaryColor"))));
    colorRow->addStretch(1);
    // The button has no parent yet; adding it to the layout hands it to the widget that the layout
    // manages.
    well_ = new ColorWellButton(nullptr);
    well_->setObjectName(QStringLiteral("colorWell"));
    well_->setAccessibleName(context_.text(QStringLiteral("preferences.appearance.primaryColor")));
    connect(well_, &QPushButton::clicked, this, &GeneralPreferencesView::openColorPanel);
    colorRow->addWidget(well_);
    colorSection->addLayout(colorRow);
    auto* presets = new QVBoxLayout;
    presets->setSpacing(8);
    presets->setContentsMargins(0, 8, 0, 0);
    presets->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.appearance.presetColors"))));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    grid->setContentsMargins(0, 4, 0, 0);
    const QList<QColor> colors = GeneralPreferencesModel::presetColors();
    for (int i = 0; i < colors.size(); ++i) {
        auto* swatch = new PreferenceColorSwatch(colors[i]);
        // The text comes from the parsed colour, not from the preset as written, so it has the
        // form in which a pick would be stored.
        swatch->setToolTip(hexString(colors[i]).value_or(QString()));
        swatch->setAccessibleName(swatch->toolTip());
        // This comparison is exact while the mark is tolerant. A swatch can be marked because the
        // accent is one step away in a channel, and clicking it still applies the precise preset;
        // clicking it once more does nothing.
        connect(swatch, &QAbstractButton::clicked, this, [this, color = colors[i]] {
            if (color != selected_)
                applyPickedColor(color);
        });
        grid->addWidget(swatch, 0, i, Qt::AlignCenter);
        // Equal stretch on each column spreads the single row of swatches evenly over the width.
        grid->setColumnStretch(i, 1);
        swatches_.append(swatch);
    }
    presets->addLayout(grid);
    colorSection->addLayout(presets);

    column->addWidget(PreferencesPaneLayout::divider());

    // Library.
    QVBoxLayout* librarySection =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("preferences.general.library")));
    monitor_ = new PreferenceSwitch;
    monitor_->setObjectName(QStringLiteral("autoMonitorSwitch"));
    monitor_->setChecked(settings.autoMonitorFolder());
    connect(monitor_, &QAbstractButton::toggled, this, [&settings](bool on) { settings.setAutoMonitorFolder(on); });
    connect(&settings, &SettingsManager::autoMonitorFolderChanged, monitor_, [this](bool on) {
        // Without the blocker, setChecked would emit toggled and send the value that has just come
        // from the settings back to its setter.
        const QSignalBlocker blocker(monitor_);
        monitor_->setChecked(on);
    });
    librarySection->addWidget(PreferencesPaneLayout::switchRow(
        context_.text(QStringLiteral("preferences.general.autoMonitor")),
        context_.text(QStringLiteral("preferences.general.autoMonitorHint")), monitor_));
    column->addStretch(1);

    // Comes last because it needs the well and the swatches to exist. It goes through
    // setSelectedColor rather than applyPickedColor, so opening the pane shows the accent without
    // writing it.
    setSelectedColor(colorFromHex(ThemeManager::shared().accentColorHex()));
}

void GeneralPreferencesView::setSelectedColor(const QColor& color) {
    selected_ = color;
    // The cast holds because well_ is only ever assigned the ColorWellButton made in the
    // constructor. Its colour is a plain field, so the repaint has to be requested separately.
    static_cast<ColorWellButton*>(well_)->color = color;
    well_->update();
    refreshMarks();
}

void GeneralPreferencesView::refreshMarks() {
    for (PreferenceColorSwatch* swatch : swatches_)
        swatch->setMarked(GeneralPreferencesModel::isPresetSelected(swatch->color(), selected_));
}

void GeneralPreferencesView::applyPickedColor(const QColor& color) {
    // Showing the colour comes before storing it, because the setter at the end can cause the pane
    // to be rebuilt. Keep work on members ahead of that call.
    setSelectedColor(color);
    const auto hex = GeneralPreferencesModel::storedHex(color);
    if (!hex)
        return;  // shown, not stored: the accent keeps its value
    if (*hex != ThemeManager::shared().accentColorHex())
        ThemeManager::shared().setAccentColorHex(*hex);
}

void GeneralPreferencesView::openColorPanel() {
    // The callback can run after this pane is gone, so it holds a guarded pointer instead of this.
    // With the pane alive, the pick updates the well and the marks too; otherwise only the accent
    // is stored.
    const QPointer<GeneralPreferencesView> self(this);
    // The pane is rebuilt when the accent changes; the panel outlives it and
    // keeps storing what is picked.
    auto onPick = [self](QColor color) {
        if (self) {
            self->applyPickedColor(color);
        } else if (const auto hex = GeneralPreferencesModel::storedHex(color)) {
            ThemeManager::shared().setAccentColorHex(*hex);
        }
    };
    // An installed panel replaces the dialog completely, and dialog_ stays null on this path.
    if (colorPanel()) {
        colorPanel()(this, selected_, onPick);
        return;
    }
    if (!dialog_) {
        // The parent is the window, not the pane, so the dialog stays open when the pane is
        // rebuilt. Closing it deletes it and clears the QPointer, and the next click then creates
        // a new one that starts from the colour selected at that time.
        dialog_ = new QColorDialog(selected_, window());
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setOption(QColorDialog::NoButtons);
        dialog_->setWindowModality(Qt::NonModal);
        // The dialog is its own connection context. With the pane as context, the connection would
        // end with the pane, and later picks in the open dialog would be lost.
        connect(dialog_, &QColorDialog::currentColorChanged, dialog_, onPick);
    }
    dialog_->show();
    dialog_->raise();
}

}  // namespace corvanel
