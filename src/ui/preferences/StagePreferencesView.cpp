/*
 * Lets the user pick a stage scene, switch the stage on or off and see a preview. The stored
 * preference is the one source of truth: handlers write it through SettingsManager, and refresh
 * reads it back from the user defaults and sets the switch and cells to match. The checked states
 * are thus a picture of the stored value and are set with signals blocked. The preview is kept
 * apart from this, because it goes on showing a scene while the stage is off. The grid is laid out
 * again whenever its width allows a different number of columns.
 */
#include "ui/preferences/StagePreferencesView.h"

#include "model/AppTheme.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "player/PlayerStageScenePreferenceTitles.h"
#include "ui/kit/LayoutMirror.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesPaneLayout.h"
#include "ui/preferences/StagePreferencesModel.h"
#include "ui/stage/StageSettingsPreviewCard.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanel {
namespace {

// Read here but written through SettingsManager, so both have to use the same key.
const QString kStoredKey = QStringLiteral("playerStageScenePreference");

// Resolved on each call, so a repainted cell follows the selected theme; the preview card and
// subheadings take the theme once, when built.
AppTheme catalogueTheme() { return AppTheme::resolve(SettingsManager::shared().selectedAppThemeID()); }

QString drawable(const QString& name) { return SymbolIcons::contains(name) ? name : QStringLiteral("sparkles"); }

// A checkable button that draws itself from the checked state, the focus and the two themes. It
// has no Q_OBJECT, so qobject_cast cannot find it; refresh uses a static_cast instead.
class SceneCell : public QAbstractButton {
public:
    SceneCell(PlayerStageScenePreference choice, const QString& title, const QString& caption, QWidget* parent)
        : QAbstractButton(parent), choice_(choice), caption_(caption) {
        setText(title);
        setToolTip(title);
        setAccessibleName(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Stretches with its grid column, while the height stays at 48.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(StagePreferencesModel::kMinimumColumnWidth);
        setFixedHeight(48);
    }
    PlayerStageScenePreference choice() const { return choice_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme skin = catalogueTheme();
        const ThemeTokens current = ThemeTokens::current();
        const QColor skinAccent = AppContext::color(skin.accentHex);
        const bool selected = isChecked();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is 1 wide and centred on its path, so the half-pixel inset keeps it whole
        // and inside: a 200 wide cell draws from 0.5 to 199.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // darker(400) cuts the brightness to a quarter; the alpha then makes the selected cell the
        // stronger of the two.
        QColor fill = current.background.darker(400);
        fill.setAlphaF(selected ? 0.4 : 0.2);
        QColor border = selected ? current.accent : current.primaryText;
        if (!selected)
            border.setAlphaF(0.08);
        // Focus gives an unselected cell the accent border too; the fill and the checkmark still
        // tell the two states apart.
        painter.setPen(QPen(hasFocus() ? current.accent : border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 8, 8);

        const QColor primary = AppContext::color(skin.primaryTextHex);
        // Laid out left to right, mirrored where the interface reads right to left.
        const Qt::LayoutDirection direction = layoutDirection();
        // Positions below are computed as if left to right. Anything drawn at a place of its own
        // has to pass through this, or it stays on the wrong side in a mirrored interface.
        const auto visual = [&](const QRectF& logical) { return LayoutMirror::visualRect(direction, rect(), logical); };
        const Qt::Alignment leading = LayoutMirror::leading(direction);
        // The 18 wide icon is centred in a 20 wide slot after the margin of 10, hence the extra 1.
        painter.drawPixmap(visual(QRectF(10 + 1, height() / 2.0 - 9, 18, 18)).topLeft(),
                           SymbolIcons::pixmap(drawable(StagePreferencesModel::symbolName(choice_)), QSize(18, 18),
                                               selected ? skinAccent : primary, devicePixelRatioF()));
        // Margin 10, icon slot 20 and gap 8 put the text at 38. In a 200 wide cell it ends at 186,
        // or at 172 when selected, which leaves 148 or 134 for the text and keeps it clear of the
        // checkmark at 180.
        const double left = 10 + 20 + 8;
        const double right = width() - 10 - (selected ? 14 : 0) - 4;
        const QFont titleFont = ThemeTokens::systemFont(12, QFont::Medium);
        const QFont captionFont = ThemeTokens::systemFont(10);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics captionMetrics(captionFont);
        // Title and caption are centred as one block with 2 between them. With heights of 15 and
        // 12 the block is 29 and starts at 9.5; without a caption the title alone is centred.
        const double textHeight = titleMetrics.height() + (caption_.isEmpty() ? 0 : 2 + captionMetrics.height());
        double y = (height() - textHeight) / 2;
        painter.setFont(titleFont);
        painter.setPen(primary);
        // A title too long for the space is cut with an ellipsis; the tooltip has it in full.
        painter.drawText(visual(QRectF(left, y, right - left, titleMetrics.height())), leading | Qt::AlignVCenter,
                         titleMetrics.elidedText(text(), Qt::ElideRight, int(right - left)));
        if (!caption_.isEmpty()) {
            y += titleMetrics.height() + 2;
            painter.setFont(captionFont);
            painter.setPen(AppContext::color(skin.secondaryTextHex));
            painter.drawText(visual(QRectF(left, y, right - left, captionMetrics.height())), leading | Qt::AlignVCenter,
                             captionMetrics.elidedText(caption_, Qt::ElideRight, int(right - left)));
        }
        if (selected)
            painter.drawPixmap(
                visual(QRectF(width() - 10 - 10, height() / 2.0 - 5, 10, 10)).topLeft(),
                SymbolIcons::pixmap(QStringLiteral("checkmark"), QSize(10, 10), skinAccent, devicePixelRatioF()));
    }

private:
    PlayerStageScenePreference choice_;
    QString caption_;
};

// Starts from the body label for its wrapping and plain text, then replaces font and colour with
// those of a subheading.
QLabel* subheading(const QString& text) {
    QLabel* label = PreferencesPaneLayout::body(text);
    label->setFont(ThemeTokens::systemFont(11.5, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppContext::color(catalogueTheme().primaryTextHex));
    label->setPalette(palette);
    return label;
}

}  // namespace

StagePreferencesView::StagePreferencesView(const AppContext& context, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("stagePane"));
    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this);
    // Replaces the shared column's defaults: 12 at the top and 18 between blocks.
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(PreferencesPaneLayout::headline(context_.text(QStringLiteral("preferences.category.stage"))));
    titles->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.stageSettings.subtitle"))));
    header->addLayout(titles, 1);
    // An empty function means no close button, and close_ is then not set here.
    if (onClose) {
        auto* close = new QToolButton;
        close->setObjectName(QStringLiteral("closeButton"));
        close->setAutoRaise(true);
        close->setFixedSize(28, 28);
        close->setIcon(SymbolIcons::icon(QStringLiteral("xmark"), ThemeTokens::current().secondaryText));
        close->setToolTip(context_.text(QStringLiteral("common.close")));
        close->setAccessibleName(close->toolTip());
        // The lambda keeps its own copy, because the parameter is gone once the constructor
        // returns.
        connect(close, &QToolButton::clicked, this, [onClose] { onClose(); });
        header->addWidget(close, 0, Qt::AlignTop);
        close_ = close;
    }
    column->addLayout(header);

    auto* previewBlock = new QVBoxLayout;
    previewBlock->setSpacing(8);
    previewBlock->addWidget(subheading(context_.text(QStringLiteral("ios.stageSettings.preview"))));
    preview_ = new StageSettingsPreviewCard(previewPreference_, catalogueTheme());
    preview_->setObjectName(QStringLiteral("stagePreview"));
    preview_->setFixedHeight(StageSettingsPreviewCard::kHeight);
    previewBlock->addWidget(preview_);
    previewBlock->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.stageSettings.previewCaption"))));
    column->addLayout(previewBlock);

    auto* enableBox = new QWidget;
    enableBox->setObjectName(QStringLiteral("enableBox"));
    auto* enableColumn = new QVBoxLayout(enableBox);
    enableColumn->setContentsMargins(12, 12, 12, 12);
    enableColumn->setSpacing(6);
    auto* enableRow = new QHBoxLayout;
    enableRow->setSpacing(8);
    auto* sparkle = new QLabel;
    sparkle->setPixmap(SymbolIcons::pixmap(QStringLiteral("sparkles"), QSize(14, 14), ThemeTokens::current().primaryText,
                                           devicePixelRatioF()));
    enableRow->addWidget(sparkle);
    QLabel* enableTitle = PreferencesPaneLayout::body(context_.text(QStringLiteral("ios.stageSettings.enable")));
    enableTitle->setFont(ThemeTokens::systemFont(13, QFont::Medium));
    enableRow->addWidget(enableTitle, 1);
    enable_ = new PreferenceSwitch;
    enable_->setObjectName(QStringLiteral("enableSwitch"));
    enable_->setAccessibleName(enableTitle->text());
    enableRow->addWidget(enable_);
    enableColumn->addLayout(enableRow);
    enableColumn->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.stageSettings.enableFooter"))));
    enableBox->setAutoFillBackground(true);
    QPalette boxPalette = enableBox->palette();
    QColor boxFill = ThemeTokens::current().surface;
    boxPalette.setColor(QPalette::Window, boxFill);
    enableBox->setPalette(boxPalette);
    column->addWidget(enableBox);
    // Reacts to the user's toggling only, since refresh blocks the switch's signals while setting
    // it.
    connect(enable_, &QAbstractButton::toggled, this, &StagePreferencesView::setStageEnabled);

    column->addWidget(subheading(context_.text(QStringLiteral("ios.stageSettings.choose"))));
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("sceneGrid"));
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setSpacing(StagePreferencesModel::kSpacing);
    for (PlayerStageScenePreference choice : StagePreferencesModel::cells()) {
        const auto captionKey = StagePreferencesModel::captionKey(choice);
        // An empty caption makes the cell draw its title alone.
        auto* cell = new SceneCell(choice, localizedTitle(choice), captionKey ? context_.text(*captionKey) : QString(),
                                   grid_);
        cell->setObjectName(QStringLiteral("sceneCell.") + rawValue(choice));
        // A click flips the checked state before this runs, so clicking the selected cell unchecks
        // it; the refresh in selectScene checks it again.
        connect(cell, &QAbstractButton::clicked, this, [this, choice] { selectScene(choice); });
        cells_.append(cell);
    }
    column->addWidget(grid_);
    column->addWidget(PreferencesPaneLayout::divider());
    column->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.stage.budgetHint"))));
    column->addStretch(1);
    // Places the cells before any real width is known; 476 gives three columns. The filter then
    // corrects this on the grid's first resize.
    layoutCells(476);
    grid_->installEventFilter(this);

    // Also catches changes made outside this pane. They update the switch and the cells but leave
    // the preview as it is.
    connect(&SettingsManager::shared(), &SettingsManager::playerStageScenePreferenceChanged, this,
            &StagePreferencesView::refresh);
    refresh();
}

std::optional<QString> StagePreferencesView::stored() const { return UserDefaults::standard().stringValue(kStoredKey); }

// Reads the text once, so the switch and the cells agree on the same value.
void StagePreferencesView::refresh() {
    const std::optional<QString> text = stored();
    const PlayerStageScenePreference current = StagePreferencesModel::current(text);
    {
        // Without the blocker, setChecked would emit toggled and call setStageEnabled, which
        // writes the preference again from inside a refresh.
        const QSignalBlocker blocker(enable_);
        enable_->setChecked(StagePreferencesModel::isEnabled(text));
        enable_->update();
    }
    for (QAbstractButton* cell : cells_) {
        const QSignalBlocker blocker(cell);
        // The cast holds because the constructor puts only SceneCell objects in cells_. With off
        // stored, no cell matches and all are unchecked.
        cell->setChecked(static_cast<SceneCell*>(cell)->choice() == current);
        cell->update();
    }
}

// Changes only what is previewed; nothing is stored.
void StagePreferencesView::setPreview(PlayerStageScenePreference preference) {
    previewPreference_ = preference;
    preview_->setPreference(preference);
}

void StagePreferencesView::selectScene(PlayerStageScenePreference choice) {
    setPreview(choice);
    SettingsManager::shared().setPlayerStageScenePreference(choice);
    // Called directly and not left to the change signal, because choosing the stored scene again
    // must still restore the cell's checkmark.
    refresh();
}

void StagePreferencesView::setStageEnabled(bool on) {
    if (on) {
        // Has to be read before the write below. Switching off replaces the stored scene, so
        // turntable, then off, then on ends at automatic, not turntable.
        const PlayerStageScenePreference target = StagePreferencesModel::enableTarget(stored());
        setPreview(target);
        SettingsManager::shared().setPlayerStageScenePreference(target);
    } else {
        // The preview is left alone and goes on showing the last scene.
        SettingsManager::shared().setPlayerStageScenePreference(PlayerStageScenePreference::off);
    }
    refresh();
}

void StagePreferencesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing starts the preview from the stored choice again; with off stored it plays
    // automatic.
    setPreview(StagePreferencesModel::previewOnAppear(stored()));
    refresh();
}

void StagePreferencesView::layoutCells(int width) {
    const int columns = StagePreferencesModel::columnCount(width);
    // Most resizes keep the count, such as 470 to 476 with three columns, and need no new layout
    // because the columns stretch.
    if (columns == columns_)
        return;
    columns_ = columns;
    // Takes the cells out of the layout only; they remain children of the grid.
    for (QAbstractButton* cell : cells_)
        gridLayout_->removeWidget(cell);
    // QGridLayout does not drop emptied columns from its count. Going from three columns to two,
    // the third would keep its stretch and hold a share of the width.
    for (int i = 0; i < gridLayout_->columnCount(); ++i)
        gridLayout_->setColumnStretch(i, 0);
    // Fills row by row: with three columns, index 7 (beatFireworks) lands in row 2, column 1, both
    // counted from 0.
    for (int i = 0; i < cells_.size(); ++i)
        gridLayout_->addWidget(cells_[i], i / columns, i % columns);
    for (int i = 0; i < columns; ++i)
        gridLayout_->setColumnStretch(i, 1);
}

// Watches the grid itself, as its width is what the cells really get after margins. The event is
// passed on, so the grid still handles its own resize.
bool StagePreferencesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::Resize)
        layoutCells(static_cast<QResizeEvent*>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvanel
