/*
 * Builds the pane for window snapping and the visualizer mode and keeps its controls in step with
 * the stored values. User input is passed on to windows_ or to the mode store, and refresh() then
 * reads the values back and sets the widgets. It does so with their signals blocked, so that
 * showing a value never stores it again. The mode cards paint themselves; one layout function
 * gives their height, their reported texts and what is drawn.
 */
#include "ui/preferences/WindowPreferencesView.h"

#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/kit/LayoutMirror.h"
#include "ui/kit/PaintedText.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/WindowControls.h"
#include "ui/player/PlayerMainView.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesPaneLayout.h"
#include "ui/preferences/WindowPreferencesModel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace corvanel {
namespace {

// One visualizer mode: a static preview, the title and the GPU badge. The
// badge sits at the row's trailing end while both fit there; otherwise it
// takes a line of its own below, wrapped, and the card grows.
class ModeCard : public QAbstractButton, public PaintedTextSource {
public:
    ModeCard(VisualizerMode mode, const QString& title, const QString& badge, QWidget* parent)
        : QAbstractButton(parent), mode_(mode), badge_(badge) {
        // layout() reads the title back through text(), so the button's own text is the single
        // source for measuring and drawing.
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The badge may need a line of its own on a narrow card, so the height has to be asked for
        // each width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(title);
        setAccessibleDescription(badge);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // On a card whose texts share one row, the row ends at 10 + 88 + 10 + 20 = 128 and the
        // height is 138. A fractional text height is rounded up so that the last line isn't cut.
        return int(std::ceil(layout(width).bottom)) + kPadding;
    }
    // Follows the present width but never measures below 120, the width the minimum hint is based
    // on.
    QSize sizeHint() const override { return QSize(kPreviewWidth, heightForWidth(std::max(width(), kPreviewWidth))); }
    QSize minimumSizeHint() const override { return QSize(kPreviewWidth, heightForWidth(kPreviewWidth)); }

    QList<PaintedText> paintedTexts() const override {
        // Computed with the same function and width as in paintEvent(), so the reported texts
        // match the drawn ones.
        const Layout l = layout(width());
        return {l.title, l.badge};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens tokens = ThemeTokens::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        // Inset by one pixel on each side, so that the outline, up to 1.5 wide and centred on this
        // edge, stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = selected ? tokens.accent : tokens.background.darker(200);
        fill.setAlphaF(selected ? 0.08 : 0.15);
        QColor border = selected ? tokens.accent : tokens.primaryText;
        if (!selected)
            border.setAlphaF(0.08);
        // Focus changes the outline's colour but not its width, so a focused card that isn't
        // selected still differs from the selected one.
        painter.setPen(QPen(hasFocus() ? tokens.accent : border, selected ? 1.5 : 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 12, 12);

        const QRectF preview(kPadding, kPadding, width() - 2 * kPadding, kPreviewHeight);
        QColor well = tokens.background.darker(300);
        well.setAlphaF(0.35);
        // The well and both previews are filled shapes without outlines; the two draw functions
        // rely on this pen being off when they are called.
        painter.setPen(Qt::NoPen);
        painter.setBrush(well);
        painter.drawRoundedRect(preview, 10, 10);
        if (mode_ == VisualizerMode::albumArt)
            drawAlbumArt(painter, preview.center());
        else
            drawSpectrum(painter, preview.center());

        // Taken at paint time because the checked state shifts the title and decides whether there
        // is a checkmark.
        const Layout l = layout(width());
        if (selected)
            painter.drawPixmap(l.checkmark.topLeft(),
                               SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), QSize(12, 12),
                                                   tokens.accent, devicePixelRatioF()));
        painter.setPen(selected ? tokens.accent : tokens.secondaryText);
        l.title.draw(painter);
        painter.setPen(mode_ == VisualizerMode::albumArt ? WindowPreferencesModel::lowGPUBadge()
                                                         : WindowPreferencesModel::highGPUBadge());
        l.badge.draw(painter);
    }

private:
    void drawAlbumArt(QPainter& painter, const QPointF& centre) {
        // 58 wide and centred in the 88 high well, which leaves 15 above and below.
        const QRectF square(centre.x() - 29, centre.y() - 29, 58, 58);
        QLinearGradient gradient(square.topLeft(), square.bottomRight());
        gradient.setColorAt(0, WindowPreferencesModel::albumArtTop());
        gradient.setColorAt(1, WindowPreferencesModel::albumArtBottom());
        painter.setBrush(gradient);
        painter.drawRoundedRect(square, 9, 9);
        QColor note = ThemeTokens::current().primaryText;
        note.setAlphaF(0.3);
        painter.drawPixmap(QPointF(centre.x() - 11, centre.y() - 11),
                           SymbolIcons::pixmap(QStringLiteral("music.note"), QSize(22, 22), note, devicePixelRatioF()));
    }

    // Draws the bars as spokes around the centre. Each one starts at radius 20 and grows outwards
    // by its length: the tallest, 0.95, is 4 + 16 * 0.95 = 19.2 long and ends at 39.2, inside the
    // well's half height of 44.
    void drawSpectrum(QPainter& painter, const QPointF& centre) {
        const auto& magnitudes = WindowPreferencesModel::spectrumMagnitudes();
        const int n = int(magnitudes.size());
        for (int i = 0; i < n; ++i) {
            const double h = WindowPreferencesModel::barLength(magnitudes[i]);
            // Saved and restored for each bar, as the translation and rotation would otherwise add
            // up from one bar to the next.
            painter.save();
            painter.translate(centre);
            // Bar 0 points straight up and the rest follow clockwise; bar 8 of 32 is turned by 90
            // degrees and points to the right.
            painter.rotate(360.0 * i / n);
            painter.setBrush(WindowPreferencesModel::barColor(i, magnitudes[i]));
            // Drawn upwards from the turned origin, hence the negative y. The corner radius is
            // half the bar's width, which rounds its ends fully.
            painter.drawRoundedRect(QRectF(-1.25, -(20 + h), 2.5, h), 1.25, 1.25);
            painter.restore();
        }
        QColor disc = ThemeTokens::current().background.darker(300);
        disc.setAlphaF(0.5);
        painter.setBrush(disc);
        QColor ring = ThemeTokens::current().primaryText;
        ring.setAlphaF(0.06);
        painter.setPen(QPen(ring, 0.5));
        // Radius 13 leaves a ring of 7 free between the disc and the inner ends of the bars.
        painter.drawEllipse(centre, 13, 13);
        // Gives the painter back without a pen, as it was on entry.
        painter.setPen(Qt::NoPen);
    }

    static constexpr int kPadding = 10;
    static constexpr int kPreviewHeight = 88;
    static constexpr int kPreviewWidth = 120;
    static constexpr int kRowHeight = 20;
    static constexpr int kInset = 14;  // of the texts from the card's sides
    static constexpr int kGap = 8;

    // The places of a card's parts in widget coordinates, already mirrored. The checkmark stays
    // empty on an unchecked card, and bottom is the lower edge of the last text line, without
    // padding.
    struct Layout {
        QRectF checkmark;
        PaintedText title;
        PaintedText badge;
        double bottom = 0;
    };

    // Laid out left to right, mirrored where the interface reads right to left.
    Layout layout(int width) const {
        const Qt::LayoutDirection direction = layoutDirection();
        // The height is no limit on the card, only large enough for any number of wrapped lines.
        const QRectF bounds(0, 0, width, 1e6);
        const auto visual = [&](const QRectF& logical) { return LayoutMirror::visualRect(direction, bounds, logical); };
        // At least one wide, so that a card narrower than its two insets doesn't give a negative
        // row.
        const QRectF row(kInset, kPadding + kPreviewHeight + kPadding, std::max(1, width - 2 * kInset), kRowHeight);
        Layout l;
        double x = row.left();
        if (isChecked()) {
            l.checkmark = visual(QRectF(x, row.center().y() - 6, 12, 12));
            // 12 for the checkmark and 4 between it and the title.
            x += 16;
        }
        const QFont titleFont = ThemeTokens::systemFont(12, QFont::Medium);
        const QFont badgeFont = ThemeTokens::systemFont(11);
        const int vertical = Qt::AlignVCenter;
        // Both are measured without the wrap flag, so they are the widths of the unbroken texts.
        const double titleWidth = PaintedText::neededSize(text(), titleFont, 0, 0).width();
        const double badgeWidth = PaintedText::neededSize(badge_, badgeFont, 0, 0).width();
        // Decided with the checkmark's place kept, so that choosing a card
        // never changes its height.
        const double room = row.right() - (row.left() + 16);
        // On a card 200 wide the row runs from 14 to 186 and room is 156: a title of 60 and a
        // badge of 80 need 148 with the gap and share the line. A title of 70 would need 158 and
        // send the badge below.
        if (titleWidth + kGap + badgeWidth <= room) {
            // The title gets all that the badge and the gap leave. Since room already left out the
            // checkmark's 16, this is wide enough for the whole title on a checked card too.
            l.title = {text(), titleFont,
                       visual(QRectF(x, row.top(), row.right() - kGap - badgeWidth - x, row.height())),
                       int(LayoutMirror::leading(direction)) | vertical};
            l.badge = {badge_, badgeFont, visual(QRectF(row.right() - badgeWidth, row.top(), badgeWidth, row.height())),
                       int(LayoutMirror::trailing(direction)) | vertical};
            l.bottom = row.bottom();
            return l;
        }
        const int wrap = Qt::TextWordWrap;
        // Measured at the width a checked card has, even if this one is unchecked and its title
        // has 16 more to use. Otherwise the title could wrap differently after a click and the
        // height would change.
        const double titleHeight =
            std::max(double(kRowHeight), PaintedText::neededSize(text(), titleFont, room, wrap).height());
        l.title = {text(), titleFont, visual(QRectF(x, row.top(), row.right() - x, titleHeight)),
                   int(LayoutMirror::leading(direction)) | vertical | wrap};
        // The badge's own line has no checkmark, so it wraps at the full row width.
        const double badgeHeight = PaintedText::neededSize(badge_, badgeFont, row.width(), wrap).height();
        l.badge = {badge_, badgeFont, visual(QRectF(row.left(), row.top() + titleHeight, row.width(), badgeHeight)),
                   int(LayoutMirror::leading(direction)) | Qt::AlignTop | wrap};
        // With a title line of 20 and a badge of 28, this is 108 + 20 + 28 = 156, and the card is
        // 166 high.
        l.bottom = row.top() + titleHeight + badgeHeight;
        return l;
    }

    VisualizerMode mode_;
    QString badge_;
};

}  // namespace

// Creates the controls, connects them and ends with a first refresh(), which fills in the values.
// windows_ is a reference chosen once, the context's manager or else the shared one, and has to
// outlive this pane.
WindowPreferencesView::WindowPreferencesView(const AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      windows_(context.windowManager ? *context.windowManager : WindowControls::shared()) {
    setObjectName(QStringLiteral("windowPane"));
    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this);

    QVBoxLayout* behavior =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("preferences.window.behaviorSection")));
    snapping_ = new PreferenceSwitch;
    snapping_->setObjectName(QStringLiteral("snappingSwitch"));
    behavior->addWidget(PreferencesPaneLayout::switchRow(
        context_.text(QStringLiteral("preferences.window.enableSnapping")),
        context_.text(QStringLiteral("preferences.window.enableSnappingHint")), snapping_));
    // Passes nullopt for the distance, as only the switch has changed. The refresh() that follows
    // shows or hides the distance controls and reads the switch back from the controller.
    connect(snapping_, &QAbstractButton::toggled, this, [this](bool on) {
        windows_.updateSnapping(on, std::nullopt);
        refresh();
    });
    distanceControls_ = new QWidget;
    distanceControls_->setObjectName(QStringLiteral("distanceControls"));
    auto* distance = new QVBoxLayout(distanceControls_);
    distance->setContentsMargins(0, 0, 0, 0);
    distance->setSpacing(8);
    distanceLabel_ = PreferencesPaneLayout::body(QString());
    distanceLabel_->setObjectName(QStringLiteral("distanceLabel"));
    distance->addWidget(distanceLabel_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("distanceSlider"));
    // This lifts the slider's initial 0 to 10, which emits valueChanged. The handler is connected
    // further down, so the change made here doesn't reach it.
    slider_->setRange(int(WindowPreferencesModel::kMinimumDistance), int(WindowPreferencesModel::kMaximumDistance));
    slider_->setSingleStep(1);
    slider_->setAccessibleName(context_.text(QStringLiteral("preferences.window.snappingDistance")));
    distance->addWidget(slider_);
    distance->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.window.snappingDistanceHint"))));
    behavior->addWidget(distanceControls_);
    // Every step stores, not only the end of a drag.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // While snapping is off the controls are hidden, and a slider change then is not a choice
        // to store. isHidden() is about these controls alone; isVisible() would also be false
        // whenever the pane itself isn't on screen.
        if (distanceControls_->isHidden())
            return;
        windows_.updateSnapping(std::nullopt, double(value));
        // The slider already holds the new value, so only the label has to follow; no full
        // refresh() is needed for each step of a drag.
        distanceLabel_->setText(WindowPreferencesModel::distanceLabel(
            context_.text(QStringLiteral("preferences.window.snappingDistance")), value));
    });

    column->addWidget(PreferencesPaneLayout::divider());

    QVBoxLayout* visualizer = PreferencesPaneLayout::addSection(
        column, context_.text(QStringLiteral("preferences.window.visualizerSection")), 10);
    visualizer->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.window.visualizerModeHint"))));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->setContentsMargins(0, 2, 0, 0);
    // The order matters: refresh() matches a card to its mode by position, so this list has to run
    // in the order of the VisualizerMode values.
    const struct {
        VisualizerMode mode;
        const char* title;
        const char* badge;
    } modes[] = {{VisualizerMode::albumArt, "visualizer.albumArt", "preferences.window.visualizer.lowGPU"},
                 {VisualizerMode::spectrum, "visualizer.spectrum", "preferences.window.visualizer.highGPU"}};
    for (const auto& m : modes) {
        auto* card = new ModeCard(m.mode, context_.text(QString::fromLatin1(m.title)),
                                  context_.text(QString::fromLatin1(m.badge)), nullptr);
        card->setObjectName(QStringLiteral("modeCard.") + rawValue(m.mode));
        // Listens to clicked, which setChecked() doesn't emit, so refresh() can't set off another
        // choice. The mode is captured by value because the loop variable is gone by the time of
        // the click.
        connect(card, &QAbstractButton::clicked, this, [this, mode = m.mode] { chooseMode(mode); });
        cards->addWidget(card, 1);
        cards_.append(card);
    }
    visualizer->addLayout(cards);

    column->addWidget(PreferencesPaneLayout::divider());
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    reset_ = new QPushButton(context_.text(QStringLiteral("preferences.window.resetToDefaults")));
    reset_->setObjectName(QStringLiteral("resetButton"));
    reset_->setFlat(true);
    reset_->setFont(ThemeTokens::systemFont(10));
    reset_->setCursor(Qt::PointingHandCursor);
    connect(reset_, &QPushButton::clicked, this, &WindowPreferencesView::resetToDefaults);
    resetRow->addWidget(reset_);
    column->addLayout(resetRow);
    column->addStretch(1);

    SettingsManager& settings = windows_.settings();
    // Snapping can also change outside this pane; the signal brings the switch and the distance
    // controls up to date.
    connect(&settings, &SettingsManager::snappingEnabledChanged, this, &WindowPreferencesView::refresh);
    refresh();
}

// Brings every control in line with the stored state. It only reads, so it may be called at any
// time and repeatedly, also from within a change handler.
void WindowPreferencesView::refresh() {
    {
        // Without the blocker, a change that came from the settings would emit toggled, be stored
        // once more and enter refresh() again.
        const QSignalBlocker blocker(snapping_);
        snapping_->setChecked(windows_.isSnappingEnabled());
        snapping_->update();
    }
    distanceControls_->setHidden(!windows_.isSnappingEnabled());
    {
        // Seeded from the controller; the value is already within range.
        const QSignalBlocker blocker(slider_);
        // The slider holds whole points only. A distance of 42.7 puts it at 42, and as its signals
        // are blocked the cut value doesn't replace the 42.7.
        slider_->setValue(WindowPreferencesModel::sliderValue(windows_.snappingDistance()));
    }
    distanceLabel_->setText(WindowPreferencesModel::distanceLabel(
        context_.text(QStringLiteral("preferences.window.snappingDistance")), windows_.snappingDistance()));
    const VisualizerMode mode =
        WindowPreferencesModel::modeFromStored(UserDefaults::standard().stringValue(WindowPreferencesModel::kVisualizerModeKey));
    for (int i = 0; i < cards_.size(); ++i) {
        const QSignalBlocker blocker(cards_[i]);
        // Exactly the stored mode's card is checked. This also checks a selected card again after
        // a click on it, since a checkable button unchecks itself before clicked is emitted.
        cards_[i]->setChecked(VisualizerMode(i) == mode);
        cards_[i]->update();
    }
}

void WindowPreferencesView::chooseMode(VisualizerMode mode) {
    // Stored first, because refresh() takes the mode from the defaults and not from an argument.
    PlayerMainView::storeMode(UserDefaults::standard(), mode);
    refresh();
}

void WindowPreferencesView::resetToDefaults() {
    // Sets both snapping values in one call: on, at 40 points. The visualizer mode isn't part of
    // the reset and stays as stored.
    windows_.updateSnapping(true, WindowPreferencesModel::kDefaultDistance);
    refresh();
}

}  // namespace corvanel
