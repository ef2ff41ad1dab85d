/*
 * Builds the preferences pane and keeps its controls in step with SettingsManager in both
 * directions. What the user picks or types is written to the settings, and their change signals
 * lead back into the refresh methods, so a change made elsewhere takes the same path to the
 * screen. Keyring and model work is handed to tasks_, whose signals bring the results back to the
 * notices, buttons and toasts. The refresh methods use their widgets without null checks, so every
 * section has to be built in the constructor, even while it is still hidden, before the signals
 * are connected and refreshEndpoint runs.
 */
#include "ui/preferences/LearningAIPreferencesView.h"

#include "ai/CloudAIConfiguration.h"
#include "ai/AccountSecrets.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/RawValueEnum.h"
#include "model/SupportedLanguage.h"
#include "model/ToastManager.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/LearningAISpeechSection.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanel {
namespace {

constexpr double kToastSeconds = LearningAIPreferencesModel::kToastSeconds;
constexpr int kFieldWidth = 320;
// A minimum for the label column, not its final width: buildEndpointSection widens it when a
// translated name needs more room.
constexpr int kLabelWidth = 80;

// The label starts empty and hidden, so it takes no room in its section until a refresh method
// gives it text and shows it. The colour is set through the palette's WindowText role, which is
// the one QLabel draws its text with.
QLabel* noticeLabel(const QColor& color) {
    QLabel* label = PreferencesPaneLayout::caption(QString());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->hide();
    return label;
}

// Returns an empty combo box; the caller adds the rows. With AdjustToContents the width follows
// the rows added later, up to kPickerWidth.
QComboBox* picker(const QString& name, const QString& accessibleName) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setAccessibleName(accessibleName);
    combo->setMaximumWidth(LearningAIPreferencesModel::kPickerWidth);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

// Placeholders stand for what an empty field means: drawn fainter than a
// value, so that they are not read as one.
void dimPlaceholder(QLineEdit* field) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, withOpacity(ThemeTokens::current().secondaryText, 0.55));
    field->setPalette(palette);
}

// While the user types the field already holds the setting: only a change
// from elsewhere (a preset) replaces the text.
void showSetting(QLineEdit* field, const QString& text) {
    // Setting the text, even to the same value, would move the cursor to the end. Someone
    // inserting a letter in the middle of the URL triggers a store, a change signal and a call to
    // this function, and without the comparison the next letter would land at the end.
    if (field->text() != text)
        field->setText(text);
}

}  // namespace

LearningAIPreferencesView::LearningAIPreferencesView(const AppContext& context, ToastManager& toasts,
                                                     SpeechServices speech, QWidget* parent)
    : QWidget(parent),
      context_(context),
      toasts_(toasts),
      tasks_(new LearningAIPreferencesTasks(std::move(speech), this)) {
    setObjectName(QStringLiteral("learningPane"));

    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this, true);
    column->setContentsMargins(12, 4, 12, 4);
    buildStudySection(column);
    // The later sections are laid out and first painted one per event-loop
    // turn, so the pane appears without one long block of the main thread.
    const auto stage = [&](const auto& build) {
        // The section is built at once, so its widgets exist for the refresh methods, and only its
        // appearance is put off. The explicit hide() matters: a child that was never hidden by
        // hand would appear together with the pane, while this one waits for show().
        auto* holder = new QWidget;
        auto* inner = new QVBoxLayout(holder);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(column->spacing());
        inner->addWidget(PreferencesPaneLayout::divider());
        build(inner);
        holder->hide();
        column->addWidget(holder);
        pendingSections_.append(holder);
    };
    // The order of these calls is the order on screen and also the order of appearance, since
    // pendingSections_ is emptied from the front.
    stage([this](QVBoxLayout* inner) { buildProviderSection(inner); });
    stage([this](QVBoxLayout* inner) { buildEndpointSection(inner); });
    stage([this](QVBoxLayout* inner) { buildKeySection(inner); });
    stage([this](QVBoxLayout* inner) {
        speech_ = new LearningAISpeechSection(context_, toasts_, *tasks_);
        inner->addWidget(speech_);
    });
    // Added after the last section, so spare height gathers at the bottom instead of spreading the
    // sections apart.
    column->addStretch(1);
    // A timer, not posted calls: posted calls would all run in one pass with
    // the paints they cause.
    auto* reveal = new QTimer(this);
    // An interval of zero fires once per turn of the event loop. With the four sections staged
    // above, the fourth tick shows the last one, finds the list empty and disposes of the timer;
    // deleteLater is used because the timer is still emitting at that moment.
    reveal->setInterval(0);
    connect(reveal, &QTimer::timeout, this, [this, reveal] {
        revealNextSection();
        if (pendingSections_.isEmpty())
            reveal->deleteLater();
    });
    // The first tick comes only once control is back in the event loop, so a caller can still
    // connect to sectionsShown after constructing the pane.
    reveal->start();

    SettingsManager& settings = SettingsManager::shared();
    // The preset is written first, so that the refresh reads the new endpoint. The refresh is
    // called here as well as from the URL and model signals because a new provider may leave both
    // values as they are, and the picker row and the placeholders still have to follow it.
    connect(&settings, &SettingsManager::aiProviderChanged, this, [this](const QString& provider) {
        applyProviderPreset(provider);
        refreshEndpoint();
    });
    connect(&settings, &SettingsManager::aiBaseURLChanged, this, [this] { refreshEndpoint(); });
    connect(&settings, &SettingsManager::aiModelChanged, this, [this] { refreshEndpoint(); });
    // A code without a row leaves the picker as it is; normalizeStudyLanguage, on the next show,
    // is what clears or corrects it. The notice is refreshed either way, since it depends on the
    // code and not on the row.
    connect(&settings, &SettingsManager::studyLanguageCodeChanged, this, [this](const QString& code) {
        if (const auto row = LearningAIPreferencesModel::studyLanguageRow(code))
            study_->setCurrentIndex(*row);
        refreshStudyNotice();
    });
    connect(tasks_, &LearningAIPreferencesTasks::storedKeyProbed, this, &LearningAIPreferencesView::refreshKeyState);
    connect(tasks_, &LearningAIPreferencesTasks::keyBusyChanged, this, &LearningAIPreferencesView::showKeyBusy);
    connect(tasks_, &LearningAIPreferencesTasks::keyActionFinished, this, &LearningAIPreferencesView::showKeyChange);
    connect(tasks_, &LearningAIPreferencesTasks::modelsListed, this, &LearningAIPreferencesView::refreshStudyNotice);
    // Fills the placeholders, the endpoint message and the key notice once from the present
    // settings, because the signals connected above report only later changes.
    refreshEndpoint();
}

LearningAIPreferencesView::~LearningAIPreferencesView() = default;

QMessageBox* LearningAIPreferencesView::keyringCollectionOffer() const { return keyringOffer_; }

// Shows one section per call. The entry is a QPointer, so a section destroyed in the meantime is
// skipped. The check at the top also keeps sectionsShown from being emitted again by a call that
// finds the list already empty.
void LearningAIPreferencesView::revealNextSection() {
    if (pendingSections_.isEmpty())
        return;
    if (QWidget* section = pendingSections_.takeFirst())
        section->show();
    if (pendingSections_.isEmpty())
        Q_EMIT sectionsShown();
}

void LearningAIPreferencesView::buildStudySection(QVBoxLayout* column) {
    QVBoxLayout* section =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("ios.aiSettings.studyLanguage")), 8);
    study_ = picker(QStringLiteral("studyLanguagePicker"), context_.text(QStringLiteral("ios.aiSettings.studyLanguage")));
    // The rows go in unsorted and unfiltered, so a picker index is also an index into
    // studyLanguages(). The results of studyLanguageRow rely on that, both in setCurrentIndex and
    // in refreshStudyNotice.
    for (const auto& row : LearningAIPreferencesModel::studyLanguages())
        study_->addItem(row.label, row.code);
    const auto current = LearningAIPreferencesModel::studyLanguageRow(SettingsManager::shared().studyLanguageCode());
    // An index of -1 selects nothing, so a stored code that has no row shows a blank picker rather
    // than a wrong language.
    study_->setCurrentIndex(current.value_or(-1));
    // activated comes only from a choice by the user, not from setCurrentIndex, so the refreshes
    // that move the picker do not write the setting again. It also comes when the current row is
    // picked once more, which is why the code is compared first.
    connect(study_, &QComboBox::activated, this, [this](int index) {
        const QString code = study_->itemData(index).toString();
        if (code != SettingsManager::shared().studyLanguageCode())
            SettingsManager::shared().setStudyLanguageCode(code);
    });
    section->addWidget(study_, 0, Qt::AlignLeft);
    studyNotice_ = noticeLabel(ThemeTokens::warning());
    studyNotice_->setObjectName(QStringLiteral("studyNotice"));
    section->addWidget(studyNotice_);
    section->addWidget(
        PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.aiSettings.studyLanguageFooter"))));
}

void LearningAIPreferencesView::buildProviderSection(QVBoxLayout* column) {
    QVBoxLayout* section =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("ios.aiSettings.providerHeader")), 8);
    provider_ = picker(QStringLiteral("providerPicker"), context_.text(QStringLiteral("ios.aiSettings.provider")));
    // Some providers carry a localization key as their label and others the text itself;
    // labelIsKey tells which, and only the keys are looked up.
    for (const auto& row : LearningAIPreferencesModel::providers())
        provider_->addItem(row.labelIsKey ? context_.text(row.label) : row.label, row.value);
    provider_->setCurrentIndex(LearningAIPreferencesModel::providerRow(SettingsManager::shared().aiProvider()).value_or(-1));
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        const QString value = provider_->itemData(index).toString();
        SettingsManager& settings = SettingsManager::shared();
        if (value == settings.aiProvider())
            return;  // the chosen row again: the fields stay as edited
        // A key saved before origins were recorded belongs to the service in
        // force until now.
        CloudAIConfiguration::bindKeyToConfiguredOriginIfUnbound();
        // This has to follow the binding above. The change signal runs applyProviderPreset, which
        // may replace the base URL, and a key bound after that would be recorded for the new
        // service instead of the one it was saved for.
        settings.setAiProvider(value);
    });
    section->addWidget(provider_, 0, Qt::AlignLeft);
    section->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.aiSettings.providerFooter"))));
}

void LearningAIPreferencesView::buildEndpointSection(QVBoxLayout* column) {
    QVBoxLayout* section =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("ios.aiSettings.endpoint")), 8);
    QList<QLabel*> labels;
    // Adds one line with a label and an empty field, and returns the field. Callers set the text
    // before the edit signals are connected, and the label is collected so that the widths can be
    // evened out below.
    const auto row = [&](const QString& key, const QString& name) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* label = PreferencesPaneLayout::body(context_.text(key));
        // Without wrapping, sizeHint gives the width of the whole name on one line, which the
        // measuring below depends on.
        label->setWordWrap(false);
        labels << label;
        line->addWidget(label, 0, Qt::AlignBaseline);
        auto* field = new QLineEdit;
        field->setObjectName(name);
        field->setAccessibleName(context_.text(key));
        field->setMaximumWidth(kFieldWidth);
        field->setClearButtonEnabled(false);
        dimPlaceholder(field);
        line->addWidget(field, 1, Qt::AlignBaseline);
        line->addStretch(0);
        section->addLayout(line);
        return field;
    };
    SettingsManager& settings = SettingsManager::shared();
    baseURL_ = row(QStringLiteral("ios.aiSettings.baseURL"), QStringLiteral("baseURLField"));
    baseURL_->setText(settings.aiBaseURL());
    model_ = row(QStringLiteral("ios.aiSettings.model"), QStringLiteral("modelField"));
    model_->setText(settings.aiModel());
    // The fields start in one column, after the widest name where a language's names are longer.
    int labelWidth = kLabelWidth;
    // All labels get the widest hint, but at least kLabelWidth. Hints of 50 and 64 give both
    // labels 80; hints of 64 and 112 give both 112. It takes two loops because the final width is
    // known only after every label has been measured.
    for (QLabel* label : labels)
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QLabel* label : labels)
        label->setFixedWidth(labelWidth);
    // Every keystroke is stored (the defaults write to disk on a worker).
    connect(baseURL_, &QLineEdit::textEdited, this, [](const QString& text) {
        // The binding comes before the write, as in the provider picker: once the text is stored,
        // the configured origin is already the edited one.
        CloudAIConfiguration::bindKeyToConfiguredOriginIfUnbound();
        SettingsManager::shared().setAiBaseURL(text);
    });
    // No binding is needed here, because the model name is not part of an origin.
    connect(model_, &QLineEdit::textEdited, this, [](const QString& text) { SettingsManager::shared().setAiModel(text); });
    endpointMessage_ = noticeLabel(ThemeTokens::error());
    endpointMessage_->setObjectName(QStringLiteral("endpointMessage"));
    section->addWidget(endpointMessage_);
    section->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.aiSettings.endpointFooter"))));
}

// Unlike the endpoint fields, the key is not stored while it is typed. It leaves the field only
// through saveAPIKey, by the button or by Return.
void LearningAIPreferencesView::buildKeySection(QVBoxLayout* column) {
    QVBoxLayout* section =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("ios.aiSettings.apiKey")), 8);
    auto* fieldRow = new QHBoxLayout;
    key_ = new QLineEdit;
    key_->setObjectName(QStringLiteral("apiKeyField"));
    key_->setAccessibleName(context_.text(QStringLiteral("ios.aiSettings.apiKey")));
    key_->setEchoMode(QLineEdit::Password);
    key_->setMaximumWidth(kFieldWidth);
    key_->setPlaceholderText(LearningAIPreferencesModel::kKeyPlaceholder);
    dimPlaceholder(key_);
    fieldRow->addWidget(key_, 1);
    eye_ = new QToolButton;
    eye_->setObjectName(QStringLiteral("eyeButton"));
    eye_->setAutoRaise(true);
    eye_->setCheckable(true);
    eye_->setCursor(Qt::PointingHandCursor);
    // The icon and name describe what the next click will do: a checked button means the text is
    // visible, so it offers to hide it. The lambda is called once for the first state and then
    // copied into the toggled handler, so it outlives this function.
    const auto showEye = [this] {
        const bool shown = eye_->isChecked();
        eye_->setIcon(SymbolIcons::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                        ThemeTokens::current().secondaryText));
        eye_->setAccessibleName(context_.text(shown ? QStringLiteral("preferences.learning.hideKey")
                                                    : QStringLiteral("preferences.learning.showKey")));
        eye_->setToolTip(eye_->accessibleName());
    };
    showEye();
    // The eye shows only what was typed here: the stored key never comes back.
    connect(eye_, &QToolButton::toggled, this, [this, showEye](bool shown) {
        key_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        showEye();
    });
    fieldRow->addWidget(eye_);
    fieldRow->addStretch(0);
    section->addLayout(fieldRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    save_ = new QPushButton(context_.text(QStringLiteral("ios.aiSettings.saveKey")));
    save_->setObjectName(QStringLiteral("saveKeyButton"));
    clear_ = new QPushButton(context_.text(QStringLiteral("ios.aiSettings.clearKey")));
    clear_->setObjectName(QStringLiteral("clearKeyButton"));
    QPalette red = clear_->palette();
    red.setColor(QPalette::ButtonText, ThemeTokens::error());
    clear_->setPalette(red);
    connect(save_, &QPushButton::clicked, this, &LearningAIPreferencesView::saveAPIKey);
    connect(clear_, &QPushButton::clicked, this, &LearningAIPreferencesView::clearAPIKey);
    connect(key_, &QLineEdit::returnPressed, this, &LearningAIPreferencesView::saveAPIKey);
    buttons->addWidget(save_);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    section->addLayout(buttons);
    keyNotice_ = noticeLabel(ThemeTokens::warning());
    keyNotice_->setObjectName(QStringLiteral("keyNotice"));
    section->addWidget(keyNotice_);
    section->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.aiSettings.apiKeyFooter"))));
}

// Runs on every show and not just once, so that a key or model changed while the pane was hidden
// is noticed. The answers arrive by signal: storedKeyProbed leads to refreshKeyState and
// modelsListed to refreshStudyNotice.
void LearningAIPreferencesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    normalizeStudyLanguage();
    tasks_->probeStoredKey();
    tasks_->listModels();
}

// Writes the setting only when the stored code differs from its normalized form, so showing the
// pane does not by itself store anything. The picker is set here too, because an unchanged code
// sends no signal, and unlike the signal handler this clears the selection for a code without a
// row.
void LearningAIPreferencesView::normalizeStudyLanguage() {
    SettingsManager& settings = SettingsManager::shared();
    const QString stored = settings.studyLanguageCode();
    const QString resolved = LearningAIPreferencesModel::normalizedStudyLanguage(stored);
    if (resolved != stored)
        settings.setStudyLanguageCode(resolved);
    study_->setCurrentIndex(LearningAIPreferencesModel::studyLanguageRow(settings.studyLanguageCode()).value_or(-1));
    refreshStudyNotice();
}

// Runs when the provider has already changed but the URL and model are still the former ones,
// which is what allows them to be remembered. Say the user typed an endpoint, then picks one
// preset and after it a second. The first step saves the typed pair, the second leaves it alone
// because the fields hold a preset, and going back to a service of one's own restores it. Had the
// user edited the second preset, the edited pair would be saved or kept instead.
void LearningAIPreferencesView::applyProviderPreset(const QString& provider) {
    SettingsManager& settings = SettingsManager::shared();
    // The URL and the model have to match the same preset exactly. A preset's URL with another
    // model counts as typed by hand and is worth remembering.
    const auto isPreset = [](const QString& baseURL, const QString& model) {
        for (const auto& row : LearningAIPreferencesModel::providers())
            if (const auto preset = LearningAIPreferencesModel::presetFill(row.value))
                if (preset->baseURL == baseURL && preset->model == model)
                    return true;
        return false;
    };
    const QString baseURL = settings.aiBaseURL();
    const QString model = settings.aiModel();
    const std::optional<LearningAIPreferencesModel::EndpointFill> fill = LearningAIPreferencesModel::presetFill(provider);
    if (!fill) {
        // A service of one's own: what was typed before a preset replaced it
        // comes back (the arrow keys on the picker pass every preset on the
        // way down to it).
        if (typedEndpoint_ && isPreset(baseURL, model)) {
            settings.setAiBaseURL(typedEndpoint_->baseURL);
            settings.setAiModel(typedEndpoint_->model);
        }
        return;
    }
    // Two empty fields hold nothing worth restoring, and saving them would wipe out an endpoint
    // remembered earlier. One filled field is enough to count. The pair is kept in this pane only,
    // not in the settings.
    if (!(baseURL.isEmpty() && model.isEmpty()) && !isPreset(baseURL, model))
        typedEndpoint_ = LearningAIPreferencesModel::EndpointFill{baseURL, model};
    settings.setAiBaseURL(fill->baseURL);
    settings.setAiModel(fill->model);
}

// Rebuilds the whole endpoint display from the settings, so it can run after any change, in any
// order and repeatedly. It does not feed back into them: the picker writes on activated and the
// fields on textEdited, and neither signal is sent for changes made by code.
void LearningAIPreferencesView::refreshEndpoint() {
    SettingsManager& settings = SettingsManager::shared();
    const QString provider = settings.aiProvider();
    provider_->setCurrentIndex(LearningAIPreferencesModel::providerRow(provider).value_or(-1));
    showSetting(baseURL_, settings.aiBaseURL());
    showSetting(model_, settings.aiModel());
    baseURL_->setPlaceholderText(LearningAIPreferencesModel::baseURLPlaceholder(provider));
    model_->setPlaceholderText(LearningAIPreferencesModel::modelPlaceholder(provider));
    // No value means there is nothing to report. The test below only rewords an existing message,
    // so a plain http address that passes validation stays without one.
    std::optional<QString> message = CloudAIConfiguration::validationMessage();
    // Refused only for its plain http: say what would be accepted.
    if (message && isPlainHTTPToAnotherMachine(CloudAIConfiguration::effectiveConfiguration().baseURL))
        message = context_.text(QStringLiteral("preferences.learning.baseURLNeedsHTTPS"));
    endpointMessage_->setText(message.value_or(QString()));
    endpointMessage_->setVisible(message.has_value());
    // Whether the stored key belongs to another origin depends on the endpoint, so the key notice
    // has to be worked out again after every endpoint change.
    refreshKeyState();
}

// Works from the state that tasks_ holds and shows at most one notice. Ownership is looked at only
// when a key is known to be present. Switching to another service can thus bring up the notice
// naming the key's owner, and switching back hides it again.
void LearningAIPreferencesView::refreshKeyState() {
    const StoredKey storedKey = tasks_->storedKey();
    key_->setPlaceholderText(storedKey == StoredKey::present
                                 ? context_.text(QStringLiteral("preferences.learning.keySavedPlaceholder"))
                                 : LearningAIPreferencesModel::kKeyPlaceholder);
    QString notice;
    if (storedKey == StoredKey::unreadable) {
        notice = context_.text(QStringLiteral("preferences.learning.keyringUnavailable"));
    } else if (storedKey == StoredKey::locked) {
        notice = context_.text(QStringLiteral("preferences.learning.keyringLocked"));
    } else if (storedKey == StoredKey::present) {
        if (const std::optional<QString> owner = CloudAIConfiguration::keyBelongsToAnotherOrigin())
            notice = LocalizationManager::fillPlaceholders(
                context_.text(QStringLiteral("preferences.learning.keyForOtherService")), {*owner});
    }
    keyNotice_->setText(notice);
    keyNotice_->setVisible(!notice.isEmpty());
}

void LearningAIPreferencesView::refreshStudyNotice() {
    QString notice;
    const QString code = SettingsManager::shared().studyLanguageCode();
    // Until the models have been listed nothing is said, because an empty list would otherwise
    // read as a missing model for every language.
    if (tasks_->areModelsKnown() && !LearningAIPreferencesModel::transcribes(tasks_->speechModels().locales, code)) {
        const auto row = LearningAIPreferencesModel::studyLanguageRow(code);
        // A code without a row is named by the code itself, so the notice never has a gap where
        // the language should be.
        const QString name = row ? LearningAIPreferencesModel::studyLanguages()[*row].label : code;
        notice = LocalizationManager::fillPlaceholders(
            context_.text(QStringLiteral("preferences.learning.noSpeechModel")), {name});
    }
    studyNotice_->setText(notice);
    studyNotice_->setVisible(!notice.isEmpty());
}

// Only the buttons are disabled. The field stays editable and Return still reaches saveAPIKey,
// which is why that method checks isKeyBusy itself.
void LearningAIPreferencesView::showKeyBusy(bool busy) {
    save_->setEnabled(!busy);
    clear_->setEnabled(!busy);
}

void LearningAIPreferencesView::saveAPIKey() {
    if (tasks_->isKeyBusy())
        return;
    const QString typed = key_->text();
    const QString failed = context_.text(QStringLiteral("ios.aiSettings.keySaveFailed")) + u' ';
    // An unsuitable key is refused before any keyring work starts, and its text stays in the field
    // to be corrected. The outcome of an accepted key comes later, through keyActionFinished and
    // showKeyChange.
    switch (LearningAIPreferencesModel::checkKey(typed)) {
    case LearningAIPreferencesModel::KeyProblem::tooLong:
        toasts_.show(ToastType::error, failed + context_.text(QStringLiteral("preferences.learning.keyTooLong")),
                     kToastSeconds);
        return;
    case LearningAIPreferencesModel::KeyProblem::notTransmittable:
        toasts_.show(ToastType::error, failed + AccountSecretError::invalidData().localizedDescription(),
                     kToastSeconds);
        return;
    case LearningAIPreferencesModel::KeyProblem::none: break;
    }
    tasks_->changeKey(typed, false);
}

// Passes an empty key with the removal flag set, so text waiting in the field plays no part in the
// request. A successful removal still empties the field, in showKeyChange.
void LearningAIPreferencesView::clearAPIKey() {
    if (!tasks_->isKeyBusy())
        tasks_->changeKey(QString(), true);
}

void LearningAIPreferencesView::showKeyChange(const LearningAIPreferencesTasks::KeyChange& change) {
    // A failure leaves the field untouched, so that the user can try again and the keyring offer
    // below has a key to save. Where the change carries no error text, the toast shows just the
    // general sentence.
    if (!change.ok) {
        // Where the keyring cannot ask for a password, nothing it says is of use: say what to do instead.
        const QString why = change.status == AccountSecretError::kNoPrompt
                                ? context_.text(QStringLiteral("preferences.learning.keyringNoPrompt"))
                                : change.error ? change.error->localizedDescription()
                                               : QString();
        toasts_.show(ToastType::error, context_.text(QStringLiteral("ios.aiSettings.keySaveFailed")) + u' ' + why,
                     kToastSeconds);
        // A fresh account's keyring: offer what the keyring allows.
        if (change.status == AccountSecretError::kNoDefaultCollection && !key_->text().trimmed().isEmpty())
            offerKeyringCollection();
    } else {
        // The field is emptied either way: what was saved is not shown again.
        key_->clear();
        toasts_.show(ToastType::success,
                     context_.text(change.stored ? QStringLiteral("ios.aiSettings.keySaved")
                                                 : QStringLiteral("ios.aiSettings.keyRemoved")),
                     kToastSeconds);
    }
    // Reached after failure as well as success, so the placeholder and the notice follow whatever
    // state tasks_ now holds.
    refreshKeyState();
}

// One offer at a time. keyringOffer_ is a QPointer and the box deletes itself on closing, so the
// pointer turns null without further work and a later failure can make the offer again.
void LearningAIPreferencesView::offerKeyringCollection() {
    if (keyringOffer_)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning,
                                context_.text(QStringLiteral("preferences.learning.keyringNoCollectionTitle")),
                                context_.text(QStringLiteral("preferences.learning.keyringNoCollection")),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("keyringCollectionOffer"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(context_.text(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    QPushButton* create =
        box->addButton(context_.text(QStringLiteral("preferences.learning.keyringCreate")), QMessageBox::AcceptRole);
    create->setObjectName(QStringLiteral("createKeyring"));
    box->setDefaultButton(create);
    // The field and the busy state are read at the click, not when the box opened, because either
    // may have changed in between. Any button other than create just closes the box.
    connect(box, &QMessageBox::buttonClicked, this, [this, create](QAbstractButton* clicked) {
        // The key still typed is the one saved into the new collection.
        const QString typed = key_->text();
        if (clicked == create && !tasks_->isKeyBusy() && !typed.trimmed().isEmpty())
            tasks_->changeKey(typed, false, true);
    });
    keyringOffer_ = box;
    // open() returns at once and leaves the event loop running, so the choice arrives in the
    // handler above; that handler captures create by value because this function has ended by
    // then.
    box->open();
}

}  // namespace corvanel
