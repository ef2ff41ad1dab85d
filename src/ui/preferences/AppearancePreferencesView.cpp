/*
 * Shows one painted card per theme of the catalogue in a grid that changes its column count with
 * its width. A click hands the theme to ThemeManager and then calls refresh, which sets the check
 * marks from the theme id in the settings, so the settings decide which card is marked and not the
 * click. The settings' change signal leads to the same refresh. Widths come in through an event
 * filter on the grid, which passes each resize to layoutCards.
 */
#include "ui/preferences/AppearancePreferencesView.h"

#include "model/AppTheme.h"
#include "model/SettingsManager.h"
#include "ui/kit/LayoutMirror.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/AppearancePreferencesModel.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanel {
namespace {

// A checkable button that paints itself from two themes: the box, name and subtitle use the active
// theme, while the miniature, the check mark and the border of a checked card use the colours of
// the theme it stands for.
class ThemeCard : public QAbstractButton {
public:
    ThemeCard(const AppTheme& theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
        setText(AppearancePreferencesModel::name(theme));
        subtitle_ = AppearancePreferencesModel::subtitle(theme);
        // The card has room for two lines of subtitle; the tooltip carries the whole text.
        setToolTip(subtitle_);
        setAccessibleName(text());
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int subtitleHeight = 2 * QFontMetrics(ThemeTokens::systemFont(10.25)).lineSpacing();
        // The same sum that paintEvent walks down: margin, 62 for the miniature, gap, name, gap,
        // two subtitle lines, margin. A change to a font or gap has to be made in both places.
        setFixedHeight(8 + 62 + 8 + QFontMetrics(ThemeTokens::systemFont(12.25)).height() + 8 + subtitleHeight + 8);
        setMinimumWidth(AppearancePreferencesModel::kMinimumColumnWidth);
    }
    const AppTheme& theme() const { return theme_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens active = ThemeTokens::current();
        const QColor accent = AppContext::color(theme_.accentHex);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the widest pen, 1.5, is kept free on each side so that the border is not cut off
        // at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        // The checked border goes before the focus border, so a checked card looks the same with
        // and without keyboard focus.
        painter.setPen(isChecked() ? QPen(accent, 1.5) : (hasFocus() ? QPen(active.accent, 1) : QPen(Qt::NoPen)));
        painter.setBrush(active.surface);
        painter.drawRoundedRect(box, 4, 4);

        const QRectF mini(8, 8, width() - 16, 62);
        painter.setPen(QPen(AppContext::color(theme_.surfaceHex), 1));
        painter.setBrush(AppContext::color(theme_.backgroundHex));
        painter.drawRoundedRect(mini.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter.setPen(Qt::NoPen);
        QColor primary = AppContext::color(theme_.primaryTextHex);
        primary.setAlphaF(0.85);
        QColor secondary = AppContext::color(theme_.secondaryTextHex);
        secondary.setAlphaF(0.7);
        // Bars laid from the bottom-leading corner: capsule, short bar, long bar.
        // Laid out left to right, mirrored where the interface reads right to left.
        const Qt::LayoutDirection direction = layoutDirection();
        const auto visual = [&](const QRectF& logical) { return LayoutMirror::visualRect(direction, rect(), logical); };
        const double left = mini.left() + 8;
        // The miniature ends at 70, so the bars start at 56, 50 and 43. Each step up is the gap of
        // 3 plus the height of the next bar.
        double y = mini.bottom() - 8 - 6;
        painter.setBrush(accent);
        painter.drawRoundedRect(visual(QRectF(left, y, 22, 6)), 3, 3);
        y -= 3 + 3;
        painter.setBrush(secondary);
        painter.drawRoundedRect(visual(QRectF(left, y, 30, 3)), 1, 1);
        y -= 3 + 4;
        painter.setBrush(primary);
        painter.drawRoundedRect(visual(QRectF(left, y, 46, 4)), 1, 1);

        const QFont nameFont = ThemeTokens::systemFont(12.25);
        const QFontMetrics nameMetrics(nameFont);
        const QRectF nameRow(8, mini.bottom() + 8, width() - 16, nameMetrics.height());
        painter.setFont(nameFont);
        painter.setPen(active.primaryText);
        // 10 for the check mark and 4 between it and the name. The same room is taken off the
        // elided width, so a long name ends before the mark.
        const double checkRoom = isChecked() ? 14 : 0;
        painter.drawText(visual(nameRow.adjusted(0, 0, -checkRoom, 0)),
                         LayoutMirror::leading(direction) | Qt::AlignVCenter,
                         nameMetrics.elidedText(text(), Qt::ElideRight, int(nameRow.width() - checkRoom)));
        if (isChecked())
            painter.drawPixmap(
                visual(QRectF(nameRow.right() - 10, nameRow.center().y() - 5, 10, 10)).topLeft(),
                SymbolIcons::pixmap(QStringLiteral("checkmark"), QSize(10, 10), accent, devicePixelRatioF()));
        const QFont subtitleFont = ThemeTokens::systemFont(10.25);
        painter.setFont(subtitleFont);
        painter.setPen(active.secondaryText);
        // This box has equal margins left and right, so mirroring would not move it; only the
        // alignment depends on the direction.
        const QRectF subtitleBox(8, nameRow.bottom() + 8, width() - 16, 2 * QFontMetrics(subtitleFont).lineSpacing());
        painter.drawText(subtitleBox, LayoutMirror::leading(direction) | Qt::AlignTop | Qt::TextWordWrap, subtitle_);
    }

private:
    AppTheme theme_;
    QString subtitle_;
};

}  // namespace

AppearancePreferencesView::AppearancePreferencesView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("appearancePane"));
    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this, true);
    column->setContentsMargins(0, 4, 0, 4);
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("themeGrid"));
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setSpacing(AppearancePreferencesModel::kSpacing);
    column->addWidget(grid_);
    column->addStretch(1);
    SettingsManager& settings = context_.settings ? *context_.settings : SettingsManager::shared();
    for (const AppTheme& theme : AppTheme::catalogue()) {
        auto* card = new ThemeCard(theme, grid_);
        card->setObjectName(QStringLiteral("themeCard.") + theme.id);
        // The handler keeps its own copy of the theme but refers to the settings object, which
        // therefore has to outlive this pane.
        connect(card, &QAbstractButton::clicked, this, [this, theme, &settings] {
            ThemeManager::shared().selectTheme(theme, settings);
            // A checkable button flips itself when clicked. Clicking the selected card would leave
            // it unchecked, so the marks are set again even if the stored theme stays the same.
            refresh();
        });
        cards_.append(card);
    }
    connect(&settings, &SettingsManager::storedSelectedAppThemeIDChanged, this, &AppearancePreferencesView::refresh);
    refresh();
    // Gives the cards a first place, in three columns, before any resize event has arrived.
    layoutCards(476);
    grid_->installEventFilter(this);
}

void AppearancePreferencesView::refresh() {
    SettingsManager& settings = context_.settings ? *context_.settings : SettingsManager::shared();
    const QString selected = settings.selectedAppThemeID();
    for (QAbstractButton* card : cards_) {
        const bool on = static_cast<ThemeCard*>(card)->theme().id == selected;
        // Keeps toggled from being sent for a change that only mirrors the settings.
        const QSignalBlocker blocker(card);
        card->setChecked(on);
        card->setAccessibleDescription(on ? context_.text(QStringLiteral("preferences.appearance.selected")) : QString());
        // Cards whose check state stays the same need repainting too, because they use the active
        // theme's colours.
        card->update();
    }
}

void AppearancePreferencesView::layoutCards(int width) {
    const int columns = AppearancePreferencesModel::columnCount(width);
    // Within one column count the grid layout stretches the cards by itself. columns_ starts at 0
    // and columnCount gives at least 1, so the first call does not stop here.
    if (columns == columns_)
        return;
    columns_ = columns;
    for (QAbstractButton* card : cards_)
        gridLayout_->removeWidget(card);
    // QGridLayout keeps its column count after widgets are removed. Going from 3 columns to 2, the
    // third would hold on to its stretch and leave an empty strip.
    for (int i = 0; i < gridLayout_->columnCount(); ++i)
        gridLayout_->setColumnStretch(i, 0);
    // Fills row by row: with 3 columns, card 4 goes to row 1, column 1.
    for (int i = 0; i < cards_.size(); ++i)
        gridLayout_->addWidget(cards_[i], i / columns, i % columns);
    for (int i = 0; i < columns; ++i)
        gridLayout_->setColumnStretch(i, 1);
}

bool AppearancePreferencesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::Resize)
        layoutCards(static_cast<QResizeEvent*>(event)->size().width());
    // The resize is only observed; it still reaches the grid.
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvanel
