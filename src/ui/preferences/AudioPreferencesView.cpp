/*
 * Connects the audio switches and preset rows to the settings in both directions. A user's toggle
 * calls the matching setter, and the settings' change signals call refresh, which copies the
 * stored values back into the controls with their signals blocked. The settings hold the state;
 * the widgets only mirror it.
 */
#include "ui/preferences/AudioPreferencesView.h"

#include "model/SettingsManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/AudioPreferencesModel.h"
#include "ui/preferences/PreferencePresetRow.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvanel {

// settings_ is a reference, either to the context's settings or to the shared ones, so that object
// must outlive the pane.
AudioPreferencesView::AudioPreferencesView(const AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      settings_(context.settings ? *context.settings : SettingsManager::shared()) {
    setObjectName(QStringLiteral("audioPane"));
    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this);

    QVBoxLayout* playback = PreferencesPaneLayout::addSection(
        column, context_.text(QStringLiteral("preferences.audio.playbackEnhancement")));
    fade_ = new PreferenceSwitch;
    fade_->setObjectName(QStringLiteral("fadeSwitch"));
    playback->addWidget(PreferencesPaneLayout::switchRow(
        context_.text(QStringLiteral("preferences.audio.fadeTransitions")),
        context_.text(QStringLiteral("preferences.audio.fadeTransitionsHint")), fade_));
    // Only a toggle by the user stores a length. A stored 3 seconds shows as on and stays 3 until
    // the switch is moved; off and on again makes it 0.5.
    connect(fade_, &QAbstractButton::toggled, this,
            [this](bool on) { settings_.setFadeDuration(AudioPreferencesModel::fadeSeconds(on)); });

    column->addWidget(PreferencesPaneLayout::divider());

    QVBoxLayout* loudnessSection = PreferencesPaneLayout::addSection(
        column, context_.text(QStringLiteral("preferences.audio.loudnessNormalization")));
    loudness_ = new PreferenceSwitch;
    loudness_->setObjectName(QStringLiteral("loudnessSwitch"));
    loudnessSection->addWidget(PreferencesPaneLayout::switchRow(
        context_.text(QStringLiteral("preferences.audio.loudnessNormalization")),
        context_.text(QStringLiteral("preferences.audio.enableLoudnessHint")), loudness_));
    connect(loudness_, &QAbstractButton::toggled, this, [this](bool on) { settings_.setLoudnessNormalization(on); });

    card_ = new QWidget;
    card_->setObjectName(QStringLiteral("targetCard"));
    card_->setAutoFillBackground(true);
    QPalette cardPalette = card_->palette();
    cardPalette.setColor(QPalette::Window, ThemeTokens::current().surface);
    card_->setPalette(cardPalette);
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(12, 12, 12, 12);
    cardColumn->setSpacing(12);
    cardColumn->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.audio.targetLoudness"))));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    const auto& presets = AudioPreferencesModel::presets();
    for (int i = 0; i < presets.size(); ++i) {
        auto* row = new PreferencePresetRow(context_.text(presets[i].titleKey), context_.text(presets[i].hintKey));
        row->setObjectName(QStringLiteral("preset%1").arg(i));
        // Choosing the chosen preset again stores it again: the engine
        // recomputes its gain.
        connect(row, &PreferencePresetRow::chosen, this, [this, lufs = presets[i].lufs] {
            settings_.setTargetLoudness(lufs);
            // Marks the rows from the stored target straight away, without relying on a change
            // signal when the same preset is chosen again.
            refresh();
        });
        rows->addWidget(row);
        // Rows are appended in preset order, because refresh compares a row's position with the
        // preset index.
        presetRows_.append(row);
    }
    cardColumn->addLayout(rows);
    // The divider gets a layout of its own only to add 8 of space above it.
    auto* cardDivider = new QVBoxLayout;
    cardDivider->setContentsMargins(0, 8, 0, 0);
    cardDivider->addWidget(PreferencesPaneLayout::divider());
    cardColumn->addLayout(cardDivider);
    limiter_ = new PreferenceSwitch;
    limiter_->setObjectName(QStringLiteral("limiterSwitch"));
    QWidget* limiterRow = PreferencesPaneLayout::switchRow(
        context_.text(QStringLiteral("preferences.audio.peakLimiter")),
        context_.text(QStringLiteral("preferences.audio.peakLimiterHint")), limiter_);
    limiterRow->layout()->setContentsMargins(10, 0, 0, 0);
    cardColumn->addWidget(limiterRow);
    connect(limiter_, &QAbstractButton::toggled, this, [this](bool on) { settings_.setPeakLimiterEnabled(on); });
    loudnessSection->addWidget(card_);
    column->addStretch(1);

    // All pointers in one braced list must have the same type, so a signal with another parameter
    // type cannot simply join this list.
    for (auto signal : {&SettingsManager::fadeDurationChanged, &SettingsManager::targetLoudnessChanged})
        connect(&settings_, signal, this, &AudioPreferencesView::refresh);
    for (auto signal : {&SettingsManager::loudnessNormalizationChanged, &SettingsManager::peakLimiterEnabledChanged})
        connect(&settings_, signal, this, &AudioPreferencesView::refresh);
    // Comes last because refresh touches every switch, the rows and the card, which all have to
    // exist by then.
    refresh();
}

void AudioPreferencesView::refresh() {
    const auto setQuietly = [](QAbstractButton* button, bool on) {
        // Without the blocker, setChecked would send toggled and the handlers would write back to
        // the settings: a stored fade of 3 seconds, read as on, would be replaced by 0.5.
        const QSignalBlocker blocker(button);
        button->setChecked(on);
        button->update();
    };
    setQuietly(fade_, AudioPreferencesModel::fadeIsOn(settings_.fadeDuration()));
    setQuietly(loudness_, settings_.loudnessNormalization());
    setQuietly(limiter_, settings_.peakLimiterEnabled());
    // An empty result equals no index, so a target outside the presets leaves every row unmarked.
    const auto selected = AudioPreferencesModel::selectedPreset(settings_.targetLoudness());
    for (int i = 0; i < presetRows_.size(); ++i)
        setQuietly(presetRows_[i], selected == i);
    // Switching normalisation off hides the presets and the limiter but leaves their stored values
    // alone, so they come back as they were.
    card_->setVisible(settings_.loudnessNormalization());
}

}  // namespace corvanel
