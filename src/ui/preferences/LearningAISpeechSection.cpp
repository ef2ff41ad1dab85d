/*
 * Shows the speech part of the pane: a consent switch, the list of models, and the controls to
 * import or remove one. It keeps no model data of its own; requests go to tasks_, and the rows,
 * buttons and toasts follow the signals that come back. An import runs from the folder chooser to
 * tasks_ with the importing flag set from the start, and a removal passes through a confirmation
 * first. Context aside, it works on references to the tasks and toasts it was given, so both have
 * to remain valid while it is in use.
 */
#include "ui/preferences/LearningAISpeechSection.h"

#include "ui/kit/DestructiveConfirmation.h"
#include "ui/kit/FileDialogs.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/ToastManager.h"
#include "platform/speech/SpeechAuthorization.h"
#include "transcription/SpeechRecognitionLanguageCatalog.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/LearningAIPreferencesTasks.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanel {

LearningAISpeechSection::LearningAISpeechSection(const AppContext& context, ToastManager& toasts,
                                                 LearningAIPreferencesTasks& tasks, QWidget* parent)
    : QWidget(parent), context_(context), toasts_(toasts), tasks_(tasks) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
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
        // Reads the status back, so the switch shows what is stored and not merely what was
        // clicked.
        refreshConsent();
    });

    section->addSpacing(4);
    section->addWidget(PreferencesPaneLayout::body(context_.text(QStringLiteral("preferences.learning.speechModels"))));
    // The rows live in a widget of their own. showModels can then empty the layout without
    // touching the import controls, and showImporting can find the remove buttons by searching
    // this widget alone.
    models_ = new QWidget;
    models_->setObjectName(QStringLiteral("speechModelList"));
    modelRows_ = new QVBoxLayout(models_);
    modelRows_->setContentsMargins(0, 0, 0, 0);
    modelRows_->setSpacing(6);
    section->addWidget(models_);

    auto* importRow = new QHBoxLayout;
    importRow->setSpacing(8);
    importLanguage_ = new QComboBox;
    importLanguage_->setObjectName(QStringLiteral("importLanguagePicker"));
    importLanguage_->setAccessibleName(context_.text(QStringLiteral("common.language")));
    importLanguage_->setMaximumWidth(LearningAIPreferencesModel::kPickerWidth);
    importLanguage_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& row : LearningAIPreferencesModel::studyLanguages())
        importLanguage_->addItem(row.label, row.code);
    // Falls back to the first row where the study picker would show none, because an import needs
    // a language code to pass on. The study language is only the starting choice: later changes to
    // it do not move this picker.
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
    connect(import_, &QPushButton::clicked, this, &LearningAISpeechSection::importModelFolder);
    importRow->addWidget(import_);
    importRow->addStretch(1);
    section->addLayout(importRow);
    importBusy_ = PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.learning.importingModel")));
    importBusy_->setObjectName(QStringLiteral("importBusyRow"));
    importBusy_->hide();
    section->addWidget(importBusy_);
    section->addWidget(
        PreferencesPaneLayout::caption(context_.text(QStringLiteral("preferences.learning.speechModelsFooter"))));

    connect(&tasks_, &LearningAIPreferencesTasks::consentChanged, this, &LearningAISpeechSection::refreshConsent);
    // The list stays empty until this signal arrives. The pane asks for a listing when it is
    // shown, which is after this constructor has run, so the first answer is not missed.
    connect(&tasks_, &LearningAIPreferencesTasks::modelsListed, this, &LearningAISpeechSection::showModels);
    connect(&tasks_, &LearningAIPreferencesTasks::importingChanged, this, &LearningAISpeechSection::showImporting);
    // An empty optional means the import succeeded; otherwise it holds the reason, which is filled
    // into the error message.
    connect(&tasks_, &LearningAIPreferencesTasks::modelImported, this, [this](const std::optional<QString>& failure) {
        if (failure)
            toasts_.show(ToastType::error,
                         LocalizationManager::fillPlaceholders(
                             context_.text(QStringLiteral("preferences.learning.importFailed")), {*failure}),
                         LearningAIPreferencesModel::kToastSeconds);
        else
            toasts_.show(ToastType::success, context_.text(QStringLiteral("preferences.learning.modelImported")),
                         LearningAIPreferencesModel::kToastSeconds);
    });
    connect(&tasks_, &LearningAIPreferencesTasks::modelRemoved, this, [this](bool ok) {
        if (ok)
            toasts_.show(ToastType::success, context_.text(QStringLiteral("preferences.learning.modelRemoved")),
                         LearningAIPreferencesModel::kToastSeconds);
        else
            toasts_.show(ToastType::error, context_.text(QStringLiteral("preferences.learning.removeFailed")),
                         LearningAIPreferencesModel::kToastSeconds);
    });
    refreshConsent();
}

LearningAISpeechSection::~LearningAISpeechSection() = default;

QMessageBox* LearningAISpeechSection::removeConfirmation() const { return confirmation_; }

// setChecked would emit toggled, and the blocker keeps a mere refresh from looking like a change
// to anyone listening. Every status except authorized shows as off, not only denied.
void LearningAISpeechSection::refreshConsent() {
    const QSignalBlocker blocker(consent_);
    consent_->setChecked(SpeechAuthorization::status() == SpeechAuthorization::Status::authorized);
}

void LearningAISpeechSection::showModels() {
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // widget goes through deleteLater, so that a row is not destroyed while one of its own events
    // is still being handled.
    while (QLayoutItem* item = modelRows_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Languages by their own names, as the study picker shows them.
    const auto languageNames = [](const QStringList& locales) {
        QStringList out;
        for (const QString& locale : locales) {
            // A locale is looked up by its base language. If de_DE has the base code de and that
            // row is labelled Deutsch, the entry reads "Deutsch (de_DE)"; a locale without a row
            // is shown as it stands.
            const auto row = LearningAIPreferencesModel::studyLanguageRow(
                SpeechRecognitionLanguageCatalog::baseLanguageCode(locale));
            out << (row ? LearningAIPreferencesModel::studyLanguages()[*row].label + QStringLiteral(" (") + locale +
                              u')'
                        : locale);
        }
        return out.join(QStringLiteral(", "));
    };
    const ThemeTokens tokens = ThemeTokens::current();
    for (const auto& model : tasks_.speechModels().rows) {
        auto* row = new QWidget;
        // The model's name is joined only to the second alternative: the built-in row is called
        // builtInModel, and a model named small gets model:small.
        row->setObjectName(model.builtIn ? QStringLiteral("builtInModel") : QStringLiteral("model:") + model.name);
        // Without this the row would not paint its own background, and the palette colour set
        // below would not be seen.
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
        // A model that is not installed says so in place of its languages.
        text->addWidget(PreferencesPaneLayout::caption(
            model.installed ? languageNames(model.locales)
                            : context_.text(QStringLiteral("preferences.learning.modelNotInstalled"))));
        line->addLayout(text, 1);
        // The built-in model gets no remove button, so removeModel is reached only for the others.
        if (!model.builtIn) {
            auto* remove = new QPushButton(SymbolIcons::icon(QStringLiteral("trash"), ThemeTokens::error()),
                                           context_.text(QStringLiteral("common.remove")));
            remove->setObjectName(QStringLiteral("removeModel:") + model.name);
            remove->setAccessibleName(context_.text(QStringLiteral("common.remove")) + u' ' + model.name);
            // showImporting changes just the buttons that exist when it runs. A row built while an
            // import is under way therefore has to start out disabled.
            remove->setEnabled(!tasks_.isImporting());
            // The name is copied into the handler, because the loop's reference is gone by the
            // time anyone clicks.
            connect(remove, &QPushButton::clicked, this, [this, name = model.name] { removeModel(name); });
            line->addWidget(remove);
        }
        modelRows_->addWidget(row);
    }
}

// Locks everything that could start a second import or a removal, and unlocks it again with the
// same call once busy is false.
void LearningAISpeechSection::showImporting(bool busy) {
    import_->setEnabled(!busy);
    importLanguage_->setEnabled(!busy);
    importBusy_->setVisible(busy);
    for (QPushButton* button : models_->findChildren<QPushButton*>())
        button->setEnabled(!busy);
}

void LearningAISpeechSection::importModelFolder() {
    if (tasks_.isImporting())
        return;
    // Set before the chooser opens, so that no other import or removal can begin while the user is
    // still picking a folder. In return, every answer has to deal with the flag: a cancelled
    // choice clears it below, and a chosen folder passes it on to importModel.
    tasks_.setImporting(true);
    // The chooser answers later through a callback, and the section may have been destroyed by
    // then; the QPointer turns null in that case and the callback does nothing.
    const QPointer<LearningAISpeechSection> self(this);
    FileDialogs::shared().chooseFolder(this, FilePanel::speechModel,
                                       context_.text(QStringLiteral("preferences.learning.chooseModelFolder")),
                                       [self](std::optional<QString> folder) {
                                           if (!self)
                                               return;
                                           if (!folder) {
                                               self->tasks_.setImporting(false);
                                               return;
                                           }
                                           // The language is read when the folder arrives, and as
                                           // the row's code rather than its label.
                                           self->tasks_.importModel(*folder,
                                                                    self->importLanguage_->currentData().toString());
                                       });
}

void LearningAISpeechSection::removeModel(const QString& name) {
    // One question at a time, and none during an import. The second check is needed besides the
    // disabled buttons because this method can also be called directly.
    if (confirmation_ || tasks_.isImporting())
        return;
    const QString question = LocalizationManager::fillPlaceholders(
        context_.text(QStringLiteral("preferences.learning.removeModelConfirm")), {name});
    QPointer<LearningAISpeechSection> self(this);
    // The confirmed action captures the name by value. The parameter refers to a copy held by a
    // row's button, and that row may be rebuilt while the question is still open. Nothing is
    // removed unless the callback runs, and its outcome is announced by the modelRemoved handler.
    QMessageBox* box = askBeforeDestroying(
        this,
        DestructiveQuestion{question, question, context_.text(QStringLiteral("common.remove")),
                            context_.text(QStringLiteral("common.cancel"))},
        [self, name] {
            if (self)
                self->tasks_.removeModel(name);
        });
    box->setObjectName(QStringLiteral("removeConfirmation"));
    destructiveButton(box)->setObjectName(QStringLiteral("confirmRemove"));
    // Remembered so that the check at the top can refuse a second question, and so that
    // removeConfirmation can return the box.
    confirmation_ = box;
}

}  // namespace corvanel
