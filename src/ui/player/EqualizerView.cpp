/*
 * Builds the equalizer panel and keeps its controls in step with the equalizer service. An edit
 * goes from a control into the service, whose change signals are wired to refresh(), and refresh()
 * copies the preamp, the gains and the enabled setting back into the widgets. The chosen preset is
 * the exception: the panel tracks it itself and reads the stored one from the settings when shown.
 * On/off lives in the settings, and togglePower() carries it on to the service and the audio
 * engine.
 */
#include "ui/player/EqualizerView.h"

#include "model/SettingsManager.h"
#include "playback/AudioService.h"
#include "playback/EqualizerService.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/TitleBarView.h"
#include "ui/player/EQVerticalSlider.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace corvanel {
namespace {

// The limit in dB either way, for the band sliders and the preamp alike. The preamp's integer
// slider doubles it: -24...24 steps for -12...12 dB.
constexpr double kRange = 12.0;
// One entry per band, lowest first. The length bounds bandLabel(), while
// EqualizerService::kBandCount sets how many sliders are built, so a band beyond this table would
// get an empty label.
constexpr std::array<const char*, 10> kShortLabels{"32", "64", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};

// The preset menu's label: the name and a chevron on a rounded surface.
class PresetButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // 12 of padding, the text, a gap of 8, the chevron's 9 and 12 of padding: a text 40 wide gives
    // 81. paintEvent() places things by the same numbers, so change both together.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return QSize(12 + m.horizontalAdvance(text()) + 8 + 9 + 12, m.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeTokens tokens = ThemeTokens::current();
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(path, tokens.surface);
        // The base class's painting is bypassed, and with it the style's focus frame, so this
        // outline is what shows keyboard focus.
        if (hasFocus()) {
            p.setPen(QPen(tokens.accent, 1.5));
            p.drawPath(path);
        }
        p.setPen(tokens.primaryText);
        p.setFont(font());
        const QRect text = rect().adjusted(12, 0, -12 - 9 - 8, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, this->text());
        const QPixmap chevron = SymbolIcons::pixmap(QStringLiteral("chevron.down"), QSize(9, 9), tokens.primaryText,
                                                    devicePixelRatioF());
        p.drawPixmap(QPoint(width() - 12 - 9, (height() - 9) / 2), chevron);
    }
};

// Reuses the effect made on the first call, since refresh() comes here on every change.
// setGraphicsEffect() gives the effect to the widget and deletes the one installed before, so no
// pointer to it is kept.
void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// Plain text is forced because QLabel otherwise guesses the format and would render a string that
// looks like HTML as rich text.
QLabel* smallLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemeTokens::systemFont(10.25));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

// An index outside the table gives an empty string; index 5 gives "1kHz".
QString EqualizerView::bandLabel(int index) {
    if (index < 0 || index >= int(kShortLabels.size()))
        return {};
    return QString::fromLatin1(kShortLabels[std::size_t(index)]) + QStringLiteral("Hz");
}

// After this equalizer_ is never null, but audio_ stays null when neither an audio service nor a
// player is given, so its users must check it.
EqualizerView::EqualizerView(const AppContext& context, EqualizerService* equalizer, AudioService* audio,
                             QWidget* parent)
    : QWidget(parent),
      context_(context),
      equalizer_(equalizer ? equalizer : &EqualizerService::shared()),
      audio_(audio            ? audio
             : context.player ? &context.player->backends().audio()
                              : nullptr) {
    setObjectName(QStringLiteral("equalizer"));
    const ThemeTokens tokens = ThemeTokens::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TitleBarView::Options bar;
    bar.title = context.text(QStringLiteral("eq.window.title"));
    bar.presentation = context.presentation;
    column->addWidget(new TitleBarView(std::move(bar), this));
    // Adds just an empty 1-pixel widget. paintEvent() finds it by its object name among the direct
    // children and paints the line, so the name and the parent both matter.
    const auto divider = [this, column] {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("divider"));
        line->setFixedHeight(1);
        column->addWidget(line);
    };
    divider();

    auto* bandsArea = new QWidget(this);
    auto* bandsColumn = new QVBoxLayout(bandsArea);
    bandsColumn->setContentsMargins(16, 16, 16, 16);
    bandsColumn->setSpacing(18);
    auto* preampRow = new QHBoxLayout;
    preampRow->setSpacing(16);
    auto* preLabel = smallLabel(context.text(QStringLiteral("eq.label.preamp")), tokens.secondaryText, bandsArea);
    preLabel->setMinimumWidth(24);
    preampRow->addWidget(preLabel);
    preamp_ = new QSlider(Qt::Horizontal, bandsArea);
    preamp_->setObjectName(QStringLiteral("preamp"));
    preamp_->setRange(int(-kRange * 2), int(kRange * 2));  // half-dB steps
    preamp_->setSingleStep(1);
    preamp_->setPageStep(2);
    preamp_->setAccessibleName(context.text(QStringLiteral("eq.label.preamp")));
    QPalette accent = preamp_->palette();
    accent.setColor(QPalette::Highlight, tokens.accent);
    preamp_->setPalette(accent);
    // Steps are half dB, so 7 means 3.5 dB. A value the service already holds is not written
    // again.
    connect(preamp_, &QSlider::valueChanged, this, [this](int steps) {
        const double dB = steps / 2.0;
        if (equalizer_->preamp() != dB)
            equalizer_->setPreamp(dB);
    });
    preampRow->addWidget(preamp_, 1);
    preampText_ = smallLabel(QString(), tokens.primaryText, bandsArea);
    preampText_->setMinimumWidth(36);
    preampText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    preampRow->addWidget(preampText_);
    bandsColumn->addLayout(preampRow);
    auto* innerDivider = new QWidget(bandsArea);
    innerDivider->setObjectName(QStringLiteral("innerDivider"));
    innerDivider->setFixedHeight(1);
    bandsColumn->addWidget(innerDivider);
    // Bands run from the lowest at the left, like the spectrum, in every language.
    auto* bandStrip = new QWidget(bandsArea);
    // Set on the strip alone: a horizontal layout mirrors itself in a right-to-left interface, and
    // an explicit direction here overrides the inherited one.
    bandStrip->setLayoutDirection(Qt::LeftToRight);
    auto* bandRow = new QHBoxLayout(bandStrip);
    bandRow->setContentsMargins(0, 0, 0, 0);
    bandRow->setSpacing(8);
    for (int i = 0; i < EqualizerService::kBandCount; ++i) {
        auto* band = new QVBoxLayout;
        band->setSpacing(12);
        auto* value = smallLabel(QString(), tokens.secondaryText, bandStrip);
        value->setFixedHeight(12);
        value->setAlignment(Qt::AlignCenter);
        band->addWidget(value, 0, Qt::AlignHCenter);
        auto* slider = new EQVerticalSlider(-kRange, kRange, bandStrip);
        slider->setObjectName(QStringLiteral("band%1").arg(i));
        slider->setAccessibleName(bandLabel(i));
        // The service takes the gains as a whole list, so one edit copies the list, replaces entry
        // i and writes it all back. If the service holds fewer gains than there are sliders, an
        // edit beyond them is dropped.
        connect(slider, &EQVerticalSlider::valueEdited, this, [this, i](double dB) {
            QList<double> gains = equalizer_->bands();
            if (i >= gains.size())
                return;
            gains[i] = dB;
            equalizer_->setBands(gains);
        });
        band->addWidget(slider, 0, Qt::AlignHCenter);
        auto* label = smallLabel(bandLabel(i), tokens.secondaryText, bandStrip);
        label->setFixedHeight(12);
        label->setAlignment(Qt::AlignCenter);
        band->addWidget(label, 0, Qt::AlignHCenter);
        bandRow->addLayout(band);
        // Both lists grow together, so index i means the same band in each; refresh() relies on
        // that.
        bands_ << slider;
        bandValues_ << value;
    }
    bandsColumn->addWidget(bandStrip);
    column->addWidget(bandsArea);
    divider();

    auto* controls = new QWidget(this);
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(16, 10, 16, 10);
    controlRow->setSpacing(16);
    power_ = new GlowIconButton(QStringLiteral("power.circle"), 24, 16, controls);
    power_->setObjectName(QStringLiteral("power"));
    power_->setGlowColor(tokens.accent);
    power_->setGlowOpacity(0.9);
    power_->setGlowRadius(8);
    power_->setReadableOnPlayerGround(true);
    power_->setToolTip(context.text(QStringLiteral("eq.tooltip.toggle")));
    power_->setLabel(context.text(QStringLiteral("eq.tooltip.toggle")));
    connect(power_, &QAbstractButton::clicked, this, &EqualizerView::togglePower);
    controlRow->addWidget(power_);
    reset_ = new GlowIconButton(QStringLiteral("arrow.trianglehead.2.counterclockwise.rotate.90"), 24, 14, controls);
    reset_->setObjectName(QStringLiteral("reset"));
    reset_->setGlowColor(tokens.accent);
    reset_->setGlowOpacity(0.9);
    reset_->setGlowRadius(8);
    reset_->setReadableOnPlayerGround(true);
    reset_->setToolTip(context.text(QStringLiteral("eq.tooltip.reset")));
    reset_->setLabel(context.text(QStringLiteral("eq.tooltip.reset")));
    connect(reset_, &QAbstractButton::clicked, this, &EqualizerView::resetBands);
    controlRow->addWidget(reset_);
    controlRow->addStretch(1);
    preset_ = new PresetButton(controls);
    preset_->setObjectName(QStringLiteral("preset"));
    preset_->setFont(ThemeTokens::systemFont(10.25));
    preset_->setFocusPolicy(Qt::StrongFocus);
    preset_->setCursor(Qt::PointingHandCursor);
    presetMenu_ = new QMenu(preset_);
    // The index is cast straight to the preset, so the enum's values must run from 0 without gaps,
    // one for each name.
    for (int i = 0; i < int(RawValues<EQPreset>::names.size()); ++i) {
        const auto p = EQPreset(i);
        QAction* item = presetMenu_->addAction(localizedName(p), this, [this, p] { choosePreset(p); });
        item->setData(rawValue(p));
    }
    preset_->setMenu(presetMenu_);
    controlRow->addWidget(preset_);
    column->addWidget(controls);
    column->addStretch(1);

    // Connected only once every control exists, because refresh() uses them all. The call at the
    // end fills in the value labels, which were created empty.
    connect(equalizer_, &EqualizerService::preampChanged, this, &EqualizerView::refresh);
    connect(equalizer_, &EqualizerService::bandsChanged, this, &EqualizerView::refresh);
    connect(equalizer_, &EqualizerService::isEnabledChanged, this, &EqualizerView::refresh);
    if (context.settings)
        connect(context.settings, &SettingsManager::equalizerEnabledChanged, this, &EqualizerView::refresh);
    refresh();
}

// Missing settings count as off. The controls other than the power button are then disabled, and
// togglePower() does nothing.
bool EqualizerView::isEnabledSetting() const { return context_.settings && context_.settings->equalizerEnabled(); }

// Writes the service's state into the widgets without sending edits back. The band sliders need no
// signal blocker, as their setValue() emits nothing.
void EqualizerView::refresh() {
    const bool enabled = isEnabledSetting();
    // A NaN or infinite preamp is shown as 0, since lround() has no defined result for it.
    const double pre = std::isfinite(equalizer_->preamp()) ? equalizer_->preamp() : 0.0;
    {
        // Without the blocker, rounding would change the stored value: 1.3 dB becomes lround(2.6)
        // = 3 steps, and the slider's signal would write 1.5 dB to the service. As it is, the
        // thumb stands at 1.5 while the text says 1.3dB.
        const QSignalBlocker block(preamp_);
        preamp_->setValue(int(std::lround(pre * 2)));
    }
    preamp_->setEnabled(enabled);
    preampText_->setText(QString::asprintf("%.1f", pre) + QStringLiteral("dB"));
    const QList<double> gains = equalizer_->bands();
    for (int i = 0; i < bands_.size(); ++i) {
        // Bands the service has no gain for, or no finite one, are shown as 0.
        const double g = i < gains.size() && std::isfinite(gains[i]) ? gains[i] : 0.0;
        bands_[i]->setValue(g);
        bands_[i]->setSliderEnabled(enabled);
        bandValues_[i]->setText(QString::asprintf("%.0f", g));
    }
    power_->setIcon(enabled ? QStringLiteral("power.circle.fill") : QStringLiteral("power.circle"));
    reset_->setEnabled(enabled);
    setOpacity(reset_, enabled ? 1.0 : 0.5);
    preset_->setEnabled(enabled);
    // PresetButton paints itself the same whether enabled or not, so the dimming has to come from
    // the opacity.
    setOpacity(preset_, enabled ? 1.0 : 0.5);
    preset_->setText(localizedName(selectedPreset_));
    preset_->setAccessibleName(localizedName(selectedPreset_));
    // The button's width follows the preset's name, so the layout has to measure it again.
    preset_->updateGeometry();
}

// Inverts the stored setting, not what the icon shows. Without an audio service the setting and
// the service still switch, and only attaching or detaching is skipped.
void EqualizerView::togglePower() {
    if (!context_.settings)
        return;
    const bool on = !context_.settings->equalizerEnabled();
    context_.settings->setEqualizerEnabled(on);
    equalizer_->setIsEnabled(on);
    if (audio_) {
        if (on)
            audio_->effects().attachEqualizer(*equalizer_);
        else
            audio_->effects().detachEqualizer();
    }
    refresh();
}

// The service's signals can run refresh() while selectedPreset_ still holds the old preset, so the
// closing refresh() is needed to show the flat name.
void EqualizerView::resetBands() {
    equalizer_->setCurrentPreset(EQPreset::flat);
    equalizer_->setPreamp(0);
    equalizer_->setBands(QList<double>(EqualizerService::kBandCount, 0.0));
    selectedPreset_ = EQPreset::flat;
    refresh();
}

// The preset is stored first, so a refresh() set off by applyPreset() already shows the new name.
// The closing one covers a preset that changes no value.
void EqualizerView::choosePreset(EQPreset preset) {
    selectedPreset_ = preset;
    equalizer_->applyPreset(preset);
    refresh();
}

// Restores only the shown name; the preset is not applied, so the gains stay as the service holds
// them. A stored value that matches no preset leaves the name as it was.
void EqualizerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (context_.settings) {
        if (const auto stored = fromRawValue<EQPreset>(context_.settings->equalizerPreset())) {
            selectedPreset_ = *stored;
            refresh();
        }
    }
}

void EqualizerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens tokens = ThemeTokens::current();
    p.fillRect(rect(), tokens.background);
    for (QWidget* line : findChildren<QWidget*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly))
        p.fillRect(line->geometry(), tokens.surface);
    // This line sits deeper, inside the bands area, so its position must be mapped to this widget;
    // the outer dividers are direct children and their geometry fits as it is.
    for (QWidget* line : findChildren<QWidget*>(QStringLiteral("innerDivider")))
        p.fillRect(QRect(line->mapTo(this, QPoint(0, 0)), line->size()), tokens.surface);
}

}  // namespace corvanel
