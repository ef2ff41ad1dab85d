#pragma once

#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace corvanel {

class LearningAIPreferencesTasks;
class PreferenceSwitch;
class ToastManager;

// The AI Companion pane's speech recognition section: the consent switch,
// the speech models with their removal, and the import of a model folder for
// a language. The work runs in the pane's tasks; outcomes are toasts.
class LearningAISpeechSection : public QWidget {
    Q_OBJECT
public:
    LearningAISpeechSection(const AppContext& context, ToastManager& toasts, LearningAIPreferencesTasks& tasks,
                            QWidget* parent = nullptr);
    ~LearningAISpeechSection() override;

    PreferenceSwitch* speechSwitch() const { return consent_; }
    QWidget* modelList() const { return models_; }
    QComboBox* importLanguagePicker() const { return importLanguage_; }
    QPushButton* importButton() const { return import_; }
    QLabel* importBusyRow() const { return importBusy_; }
    QMessageBox* removeConfirmation() const;

    void importModelFolder();
    // Asks first; removes on confirmation.
    void removeModel(const QString& name);

private:
    void refreshConsent();
    void showModels();
    void showImporting(bool busy);

    AppContext context_;
    ToastManager& toasts_;
    LearningAIPreferencesTasks& tasks_;
    PreferenceSwitch* consent_ = nullptr;
    QWidget* models_ = nullptr;
    QVBoxLayout* modelRows_ = nullptr;
    QComboBox* importLanguage_ = nullptr;
    QPushButton* import_ = nullptr;
    QLabel* importBusy_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace corvanel
