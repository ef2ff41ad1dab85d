#include "ui/preferences/LearningAIPreferencesView.h"

#include "ai/CloudAIConfiguration.h"
#include "ai/AccountSecrets.h"
#include "ui/kit/FileDialogs.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/RawValueEnum.h"
#include "model/SupportedLanguage.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsChanges.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/speech/SpeechAuthorization.h"
#include "platform/speech/SpeechModelInventory.h"
#include "transcription/SpeechRecognitionLanguageCatalog.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace corvanel {
namespace {

constexpr double kToastSeconds = 3.0;
constexpr int kPickerWidth = 220;
constexpr int kFieldWidth = 320;
constexpr int kLabelWidth = 80;

// What a keyring change on the worker came to.
struct KeyChange {
    bool ok = false;
    bool stored = false;
    QString error;
    int status = 0;  // the keyring's status when it failed
};

QLabel* noticeLabel(const QColor& color) {
    QLabel* label = PreferencesPaneLayout::caption(QString());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->hide();
    return label;
}

QComboBox* picker(const QString& name, const QString& accessibleName) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setAccessibleName(accessibleName);
    combo->setMaximumWidth(kPickerWidth);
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
    if (field->text() != text)
        field->setText(text);
}

}  // namespace

LearningAIPreferencesView::LearningAIPreferencesView(const AppContext& context, ToastManager& toasts,
                                                     SpeechServices speech, QWidget* parent)
    : QWidget(parent), context_(context), toasts_(toasts), speech_(std::move(speech)) {
    setObjectName(QStringLiteral("learningPane"));
    if (!speech_.inventory)
        speech_.inventory = std::make_shared<SpeechModelInventory>();
    if (!speech_.builtInLocales)
        speech_.builtInLocales = [] { return PocketSphinxEngine::shared()->locales(); };

    QVBoxLayout* column = PreferencesPaneLayout::makeScrollingColumn(this, true);
    column->setContentsMargins(12, 4, 12, 4);
    buildStudySection(column);
    // The later sections are laid out and first painted one per event-loop
    // turn, so the pane appears without one long block of the main thread.
    const auto stage = [&](void (LearningAIPreferencesView::*build)(QVBoxLayout*)) {
        auto* holder = new QWidget;
        auto* inner = new QVBoxLayout(holder);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(column->spacing());
        inner->addWidget(PreferencesPaneLayout::divider());
        (this->*build)(inner);
        holder->hide();
        column->addWidget(holder);
        pendingSections_.append(holder);
    };
    stage(&LearningAIPreferencesView::buildProviderSection);
    stage(&LearningAIPreferencesView::buildEndpointSection);
    stage(&LearningAIPreferencesView::buildKeySection);
    stage(&LearningAIPreferencesView::buildSpeechSection);
    column->addStretch(1);
    // A timer, not posted calls: posted calls would all run in one pass with
    // the paints they cause.
    auto* reveal = new QTimer(this);
    reveal->setInterval(0);
    connect(reveal, &QTimer::timeout, this, [this, reveal] {
        revealNextSection();
        if (pendingSections_.isEmpty())
            reveal->deleteLater();
    });
    reveal->start();

    SettingsManager& settings = SettingsManager::shared();
    connect(&settings, &SettingsManager::aiProviderChanged, this, [this](const QString& provider) {
        applyProviderPreset(provider);
        refreshEndpoint();
    });
    connect(&settings, &SettingsManager::aiBaseURLChanged, this, [this] { refreshEndpoint(); });
    connect(&settings, &SettingsManager::aiModelChanged, this, [this] { refreshEndpoint(); });
    connect(&settings, &SettingsManager::studyLanguageCodeChanged, this, [this](const QString& code) {
        if (const auto row = LearningAIPreferencesModel::studyLanguageRow(code))
            study_->setCurrentIndex(*row);
        refreshStudyNotice();
    });
    // The consent also changes where transcription asks for it.
    const QPointer<LearningAIPreferencesView> self(this);
    consentListener_ = UserDefaultsChanges::addListener(UserDefaults::standard(), [self](const QString& key) {
        if (key == SpeechAuthorization::kConsentKey)
            QMetaObject::invokeMethod(qApp, [self] {
                if (self)
                    self->refreshConsent();
            }, Qt::QueuedConnection);
    });
    refreshEndpoint();
    refreshConsent();
}

LearningAIPreferencesView::~LearningAIPreferencesView() { UserDefaultsChanges::removeListener(consentListener_); }

QMessageBox* LearningAIPreferencesView::removeConfirmation() const { return confirmation_; }
QMessageBox* LearningAIPreferencesView::keyringCollectionOffer() const { return keyringOffer_; }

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
    for (const auto& row : LearningAIPreferencesModel::studyLanguages())
        study_->addItem(row.label, row.code);
    const auto current = LearningAIPreferencesModel::studyLanguageRow(SettingsManager::shared().studyLanguageCode());
    study_->setCurrentIndex(current.value_or(-1));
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
    for (const auto& row : LearningAIPreferencesModel::providers())
        provider_->addItem(row.labelIsKey ? context_.text(row.label) : row.label, row.value);
    provider_->setCurrentIndex(LearningAIPreferencesModel::providerRow(SettingsManager::shared().aiProvider()).value_or(-1));
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        const QString value = provider_->itemData(index).toString();
        SettingsManager& settings = SettingsManager::shared();
        if (value == settings.aiProvider())
            return;  // the chosen row again: the fields stay as edited
        // A key saved before hosts were recorded belongs to the service in
        // force until now.
        CloudAIConfiguration::bindKeyToConfiguredHostIfUnbound();
        settings.setAiProvider(value);
    });
    section->addWidget(provider_, 0, Qt::AlignLeft);
    section->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.aiSettings.providerFooter"))));
}

void LearningAIPreferencesView::buildEndpointSection(QVBoxLayout* column) {
    QVBoxLayout* section =
        PreferencesPaneLayout::addSection(column, context_.text(QStringLiteral("ios.aiSettings.endpoint")), 8);
    const auto row = [&](const QString& key, const QString& name) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* label = PreferencesPaneLayout::body(context_.text(key));
        label->setWordWrap(false);
        label->setFixedWidth(kLabelWidth);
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
    // Every keystroke is stored (the defaults write to disk on a worker).
    connect(baseURL_, &QLineEdit::textEdited, this, [](const QString& text) {
        CloudAIConfiguration::bindKeyToConfiguredHostIfUnbound();
        SettingsManager::shared().setAiBaseURL(text);
    });
    connect(model_, &QLineEdit::textEdited, this, [](const QString& text) { SettingsManager::shared().setAiModel(text); });
    endpointMessage_ = noticeLabel(ThemeTokens::error());
    endpointMessage_->setObjectName(QStringLiteral("endpointMessage"));
    section->addWidget(endpointMessage_);
    section->addWidget(PreferencesPaneLayout::caption(context_.text(QStringLiteral("ios.aiSettings.endpointFooter"))));
}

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

void LearningAIPreferencesView::buildSpeechSection(QVBoxLayout* column) {
    QVBoxLayout* section = PreferencesPaneLayout::addSection(
        column, context_.text(QStringLiteral("preferences.learning.speechHeader")), 8);
    consent_ = new PreferenceSwitch;
    consent_->setObjectName(QStringLiteral("speechConsentSwitch"));
    section->addWidget(PreferencesPaneLayout::switchRow(
        context_.text(QStringLiteral("preferences.learning.speechConsent")),
        context_.text(QStringLiteral("preferences.learning.speechConsentHint")), consent_));
    // A refused consent is granted again here; off stores the refusal.
    connect(consent_, &QAbstractButton::clicked, this, [this](bool on) {
        SpeechAuthorization::setStatus(on ? SpeechAuthorization::Status::authorized
                                          : SpeechAuthorization::Status::denied);
        refreshConsent();
    });

    section->addSpacing(4);
    section->addWidget(PreferencesPaneLayout::body(context_.text(QStringLiteral("preferences.learning.speechModels"))));
    models_ = new QWidget;
    models_->setObjectName(QStringLiteral("speechModelList"));
    modelRows_ = new QVBoxLayout(models_);
    modelRows_->setContentsMargins(0, 0, 0, 0);
    modelRows_->setSpacing(6);
    section->addWidget(models_);

    auto* importRow = new QHBoxLayout;
    importRow->setSpacing(8);
    importLanguage_ = picker(QStringLiteral("importLanguagePicker"), context_.text(QStringLiteral("common.language")));
    for (const auto& row : LearningAIPreferencesModel::studyLanguages())
        importLanguage_->addItem(row.label, row.code);
    importLanguage_->setCurrentIndex(
        LearningAIPreferencesModel::studyLanguageRow(SettingsManager::shared().studyLanguageCode()).value_or(0));
    QLabel* languageLabel = PreferencesPaneLayout::body(context_.text(QStringLiteral("common.language")));
    languageLabel->setWordWrap(false);
    languageLabel->setBuddy(importLanguage_);
    importRow->addWidget(languageLabel);
    importRow->addWidget(importLanguage_);
    import_ = new QPushButton(SymbolIcons::icon(QStringLiteral("folder.badge.plus"), ThemeTokens::current().accent),
                              context_.text(QStringLiteral("preferences.learning.importModel")));
    import_->setObjectName(QStringLiteral("importModelButton"));
    connect(import_, &QPushButton::clicked, this, &LearningAIPreferencesView::importModelFolder);
    importRow->addWidget(import_);
    importRow->addStretch(1);
    section->addLayout(importRow);
    importBusy_ = PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.learning.importingModel")));
    importBusy_->setObjectName(QStringLiteral("importBusyRow"));
    importBusy_->hide();
    section->addWidget(importBusy_);
    section->addWidget(
        PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.learning.speechModelsFooter"))));
}

void LearningAIPreferencesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    normalizeStudyLanguage();
    probeStoredKey();
    listModels();
}

void LearningAIPreferencesView::normalizeStudyLanguage() {
    SettingsManager& settings = SettingsManager::shared();
    const QString stored = settings.studyLanguageCode();
    const QString resolved = LearningAIPreferencesModel::normalizedStudyLanguage(stored);
    if (resolved != stored)
        settings.setStudyLanguageCode(resolved);
    study_->setCurrentIndex(LearningAIPreferencesModel::studyLanguageRow(settings.studyLanguageCode()).value_or(-1));
    refreshStudyNotice();
}

void LearningAIPreferencesView::applyProviderPreset(const QString& provider) {
    SettingsManager& settings = SettingsManager::shared();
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
    if (!(baseURL.isEmpty() && model.isEmpty()) && !isPreset(baseURL, model))
        typedEndpoint_ = LearningAIPreferencesModel::EndpointFill{baseURL, model};
    settings.setAiBaseURL(fill->baseURL);
    settings.setAiModel(fill->model);
}

void LearningAIPreferencesView::refreshEndpoint() {
    SettingsManager& settings = SettingsManager::shared();
    const QString provider = settings.aiProvider();
    provider_->setCurrentIndex(LearningAIPreferencesModel::providerRow(provider).value_or(-1));
    showSetting(baseURL_, settings.aiBaseURL());
    showSetting(model_, settings.aiModel());
    baseURL_->setPlaceholderText(LearningAIPreferencesModel::baseURLPlaceholder(provider));
    model_->setPlaceholderText(LearningAIPreferencesModel::modelPlaceholder(provider));
    const std::optional<QString> message = CloudAIConfiguration::validationMessage();
    endpointMessage_->setText(message.value_or(QString()));
    endpointMessage_->setVisible(message.has_value());
    refreshKeyState();
}

void LearningAIPreferencesView::refreshKeyState() {
    key_->setPlaceholderText(storedKey_ == StoredKey::present
                                 ? context_.text(QStringLiteral("preferences.learning.keySavedPlaceholder"))
                                 : LearningAIPreferencesModel::kKeyPlaceholder);
    QString notice;
    if (storedKey_ == StoredKey::unreadable) {
        notice = context_.text(QStringLiteral("preferences.learning.keyringUnavailable"));
    } else if (storedKey_ == StoredKey::present) {
        if (const std::optional<QString> owner = CloudAIConfiguration::keyBelongsToAnotherHost())
            notice = LocalizationManager::fillPlaceholders(
                context_.text(QStringLiteral("preferences.learning.keyForOtherService")), {*owner});
    }
    keyNotice_->setText(notice);
    keyNotice_->setVisible(!notice.isEmpty());
}

void LearningAIPreferencesView::refreshStudyNotice() {
    QString notice;
    const QString code = SettingsManager::shared().studyLanguageCode();
    if (modelsKnown_ && !LearningAIPreferencesModel::transcribes(listed_.locales, code)) {
        const auto row = LearningAIPreferencesModel::studyLanguageRow(code);
        const QString name = row ? LearningAIPreferencesModel::studyLanguages()[*row].label : code;
        notice = LocalizationManager::fillPlaceholders(
            context_.text(QStringLiteral("preferences.learning.noSpeechModel")), {name});
    }
    studyNotice_->setText(notice);
    studyNotice_->setVisible(!notice.isEmpty());
}

void LearningAIPreferencesView::refreshConsent() {
    const QSignalBlocker blocker(consent_);
    consent_->setChecked(SpeechAuthorization::status() == SpeechAuthorization::Status::authorized);
}

void LearningAIPreferencesView::probeStoredKey() {
    const quint64 generation = ++probeGeneration_;
    auto* watcher = new QFutureWatcher<StoredKey>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != probeGeneration_)
            return;
        storedKey_ = watcher->result();
        refreshKeyState();
        Q_EMIT storedKeyProbed();
    });
    watcher->setFuture(QtConcurrent::run(&LearningAIPreferencesModel::probeStoredKey));
}

void LearningAIPreferencesView::setKeyBusy(bool busy) {
    keyBusy_ = busy;
    save_->setEnabled(!busy);
    clear_->setEnabled(!busy);
}

void LearningAIPreferencesView::saveAPIKey() {
    if (keyBusy_)
        return;
    const QString typed = key_->text();
    const QString failed = context_.text(QStringLiteral("ios.aiSettings.keySaveFailed")) + u' ';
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
    runKeyChange(typed, false);
}

void LearningAIPreferencesView::clearAPIKey() {
    if (!keyBusy_)
        runKeyChange(QString(), true);
}

void LearningAIPreferencesView::runKeyChange(const QString& typed, bool deleteOnly, bool createCollection) {
    setKeyBusy(true);
    // The key goes to the host configured when the user saved it.
    const QString host = CloudAIConfiguration::configuredHost();
    const QPointer<LearningAIPreferencesView> self(this);
    ++probeGeneration_;  // an older probe's answer no longer holds
    QThreadPool::globalInstance()->start([self, typed, deleteOnly, createCollection, host] {
        KeyChange change;
        try {
            const QString account = CloudAIConfiguration::keychainAccount();
            // The keyring's own prompt asks for the new collection's password.
            if (createCollection)
                AccountSecrets::createDefaultCollection();
            if (deleteOnly)
                AccountSecrets::remove(account, false);
            else
                change.stored = AccountSecrets::saveOrDelete(account, typed, false);
            change.ok = true;
        } catch (const AccountSecretError& e) {
            change.error = e.localizedDescription();
            change.status = e.status();
        }
        // Recorded and announced on the main thread, also when the pane has gone.
        QMetaObject::invokeMethod(qApp, [self, change, host] {
            if (change.ok)
                CloudAIConfiguration::keyDidChange(change.stored ? host : QString());
            if (!self)
                return;
            LearningAIPreferencesView& pane = *self;
            pane.setKeyBusy(false);
            if (!change.ok) {
                pane.storedKey_ = StoredKey::unknown;
                pane.toasts_.show(ToastType::error,
                                  pane.context_.text(QStringLiteral("ios.aiSettings.keySaveFailed")) + u' ' + change.error,
                                  kToastSeconds);
                pane.probeStoredKey();
                // A fresh account's keyring: offer what the keyring allows.
                if (change.status == AccountSecretError::kNoDefaultCollection && !pane.key_->text().trimmed().isEmpty())
                    pane.offerKeyringCollection();
            } else {
                // The field is emptied either way: what was saved is not shown again.
                pane.key_->clear();
                pane.storedKey_ = change.stored ? StoredKey::present : StoredKey::absent;
                pane.toasts_.show(ToastType::success,
                                  pane.context_.text(change.stored ? QStringLiteral("ios.aiSettings.keySaved")
                                                                   : QStringLiteral("ios.aiSettings.keyRemoved")),
                                  kToastSeconds);
            }
            pane.refreshKeyState();
            Q_EMIT pane.keyActionFinished();
        }, Qt::QueuedConnection);
    });
}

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
    connect(box, &QMessageBox::buttonClicked, this, [this, create](QAbstractButton* clicked) {
        // The key still typed is the one saved into the new collection.
        const QString typed = key_->text();
        if (clicked == create && !keyBusy_ && !typed.trimmed().isEmpty())
            runKeyChange(typed, false, true);
    });
    keyringOffer_ = box;
    box->open();
}

void LearningAIPreferencesView::listModels() {
    const quint64 generation = ++listGeneration_;
    auto* watcher = new QFutureWatcher<LearningAIPreferencesModel::SpeechModels>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != listGeneration_)
            return;
        listed_ = watcher->result();
        modelsKnown_ = true;
        showModels();
        refreshStudyNotice();
        Q_EMIT modelsListed();
    });
    watcher->setFuture(QtConcurrent::run([inventory = speech_.inventory, builtIn = speech_.builtInLocales] {
        return LearningAIPreferencesModel::listSpeechModels(*inventory, builtIn());
    }));
}

void LearningAIPreferencesView::showModels() {
    while (QLayoutItem* item = modelRows_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Languages by their own names, as the study picker shows them.
    const auto languageNames = [](const QStringList& locales) {
        QStringList out;
        for (const QString& locale : locales) {
            const auto row = LearningAIPreferencesModel::studyLanguageRow(
                SpeechRecognitionLanguageCatalog::baseLanguageCode(locale));
            out << (row ? LearningAIPreferencesModel::studyLanguages()[*row].label + QStringLiteral(" (") + locale + u')'
                        : locale);
        }
        return out.join(QStringLiteral(", "));
    };
    const ThemeTokens tokens = ThemeTokens::current();
    for (const auto& model : listed_.rows) {
        auto* row = new QWidget;
        row->setObjectName(model.builtIn ? QStringLiteral("builtInModel") : QStringLiteral("model:") + model.name);
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Window, mixColors(tokens.background, tokens.surface, 0.5));
        row->setPalette(palette);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(PreferencesPaneLayout::body(
            model.builtIn ? context_.text(QStringLiteral("preferences.learning.builtInModel")) : model.name));
        text->addWidget(PreferencesPaneLayout::caption(
            model.installed ? languageNames(model.locales)
                            : context_.text(QStringLiteral("preferences.learning.modelNotInstalled"))));
        line->addLayout(text, 1);
        if (!model.builtIn) {
            auto* remove = new QPushButton(SymbolIcons::icon(QStringLiteral("trash"), ThemeTokens::error()),
                                           context_.text(QStringLiteral("common.remove")));
            remove->setObjectName(QStringLiteral("removeModel:") + model.name);
            remove->setAccessibleName(context_.text(QStringLiteral("common.remove")) + u' ' + model.name);
            remove->setEnabled(!importing_);
            connect(remove, &QPushButton::clicked, this, [this, name = model.name] { removeModel(name); });
            line->addWidget(remove);
        }
        modelRows_->addWidget(row);
    }
}

void LearningAIPreferencesView::setImporting(bool busy) {
    importing_ = busy;
    import_->setEnabled(!busy);
    importLanguage_->setEnabled(!busy);
    importBusy_->setVisible(busy);
    for (QPushButton* button : models_->findChildren<QPushButton*>())
        button->setEnabled(!busy);
}

void LearningAIPreferencesView::importModelFolder() {
    if (importing_)
        return;
    setImporting(true);
    const QPointer<LearningAIPreferencesView> self(this);
    FileDialogs::shared().chooseFolder(
        this, context_.text(QStringLiteral("preferences.learning.chooseModelFolder")),
        [self](std::optional<QString> folder) {
            if (!self)
                return;
            if (!folder) {
                self->setImporting(false);
                return;
            }
            const QString language = self->importLanguage_->currentData().toString();
            auto* watcher = new QFutureWatcher<std::optional<QString>>(self.data());
            connect(watcher, &QFutureWatcherBase::finished, self.data(), [self, watcher] {
                watcher->deleteLater();
                LearningAIPreferencesView& pane = *self;
                pane.setImporting(false);
                if (const std::optional<QString> failure = watcher->result())
                    pane.toasts_.show(ToastType::error,
                                      LocalizationManager::fillPlaceholders(
                                          pane.context_.text(QStringLiteral("preferences.learning.importFailed")),
                                          {*failure}),
                                      kToastSeconds);
                else
                    pane.toasts_.show(ToastType::success,
                                      pane.context_.text(QStringLiteral("preferences.learning.modelImported")),
                                      kToastSeconds);
                pane.listModels();
                Q_EMIT pane.modelActionFinished();
            });
            watcher->setFuture(QtConcurrent::run([inventory = self->speech_.inventory, path = *folder, language] {
                return LearningAIPreferencesModel::importModel(*inventory, path, language);
            }));
        });
}

void LearningAIPreferencesView::removeModel(const QString& name) {
    if (confirmation_ || importing_)
        return;
    const QString question =
        LocalizationManager::fillPlaceholders(context_.text(QStringLiteral("preferences.learning.removeModelConfirm")), {name});
    auto* box = new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("removeConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(context_.text(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(context_.text(QStringLiteral("common.remove")), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmRemove"));
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm, name](QAbstractButton* clicked) {
        if (clicked != confirm)
            return;
        setImporting(true);
        auto* watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            setImporting(false);
            if (watcher->result())
                toasts_.show(ToastType::success, context_.text(QStringLiteral("preferences.learning.modelRemoved")),
                             kToastSeconds);
            else
                toasts_.show(ToastType::error, context_.text(QStringLiteral("preferences.learning.removeFailed")),
                             kToastSeconds);
            listModels();
            Q_EMIT modelActionFinished();
        });
        watcher->setFuture(QtConcurrent::run([inventory = speech_.inventory, name] { return inventory->removeModel(name); }));
    });
    confirmation_ = box;
    box->open();
}

}  // namespace corvanel
