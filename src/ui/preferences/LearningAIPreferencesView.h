#pragma once

#include "ui/kit/AppContext.h"
#include "ui/preferences/LearningAIPreferencesModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvanel {

class PreferenceSwitch;
class SpeechModelInventory;
class ToastManager;

// The AI Companion pane: study language, the user's own AI service (provider,
// endpoint, API key) and speech recognition (consent and models). Settings
// are written as the controls change. The stored key is never read back into
// the pane: a worker only tells whether one exists. Keyring and model work
// runs on workers; outcomes are toasts of the window's queue.
class LearningAIPreferencesView : public QWidget {
    Q_OBJECT
public:
    using StoredKey = LearningAIPreferencesModel::StoredKey;
    struct SpeechServices {
        std::shared_ptr<SpeechModelInventory> inventory;  // none: the user's models folder
        std::function<QStringList()> builtInLocales;      // none: the built-in recognizer's; called on a worker
    };

    LearningAIPreferencesView(const AppContext& context, ToastManager& toasts, SpeechServices speech = {},
                              QWidget* parent = nullptr);
    ~LearningAIPreferencesView() override;

    QComboBox* studyPicker() const { return study_; }
    QLabel* studyNotice() const { return studyNotice_; }
    QComboBox* providerPicker() const { return provider_; }
    QLineEdit* baseURLField() const { return baseURL_; }
    QLineEdit* modelField() const { return model_; }
    QLabel* endpointMessage() const { return endpointMessage_; }
    QLineEdit* keyField() const { return key_; }
    QToolButton* eyeButton() const { return eye_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* keyNotice() const { return keyNotice_; }
    PreferenceSwitch* speechSwitch() const { return consent_; }
    QWidget* modelList() const { return models_; }
    QComboBox* importLanguagePicker() const { return importLanguage_; }
    QPushButton* importButton() const { return import_; }
    QLabel* importBusyRow() const { return importBusy_; }
    QMessageBox* removeConfirmation() const;
    QMessageBox* keyringCollectionOffer() const;
    StoredKey storedKey() const { return storedKey_; }
    const LearningAIPreferencesModel::SpeechModels& speechModels() const { return listed_; }
    bool isKeyBusy() const { return keyBusy_; }
    bool isImporting() const { return importing_; }
    // True once every section is on screen (they appear over a few turns).
    bool areSectionsShown() const { return pendingSections_.isEmpty(); }

    void saveAPIKey();
    void clearAPIKey();
    void importModelFolder();
    // Asks first; removes on confirmation.
    void removeModel(const QString& name);

Q_SIGNALS:
    void storedKeyProbed();
    void keyActionFinished();
    void modelsListed();
    void modelActionFinished();
    void sectionsShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildStudySection(QVBoxLayout* column);
    void buildProviderSection(QVBoxLayout* column);
    void buildEndpointSection(QVBoxLayout* column);
    void buildKeySection(QVBoxLayout* column);
    void buildSpeechSection(QVBoxLayout* column);
    void revealNextSection();
    void normalizeStudyLanguage();
    void applyProviderPreset(const QString& provider);
    void refreshEndpoint();
    void refreshKeyState();
    void refreshStudyNotice();
    void refreshConsent();
    void probeStoredKey();
    void listModels();
    void showModels();
    void setKeyBusy(bool busy);
    void setImporting(bool busy);
    void runKeyChange(const QString& typed, bool deleteOnly, bool createCollection = false);
    // The keyring has no default collection: offers to have it make one.
    void offerKeyringCollection();

    AppContext context_;
    ToastManager& toasts_;
    SpeechServices speech_;
    QComboBox* study_ = nullptr;
    QLabel* studyNotice_ = nullptr;
    QComboBox* provider_ = nullptr;
    QLineEdit* baseURL_ = nullptr;
    QLineEdit* model_ = nullptr;
    QLabel* endpointMessage_ = nullptr;
    QLineEdit* key_ = nullptr;
    QToolButton* eye_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* keyNotice_ = nullptr;
    PreferenceSwitch* consent_ = nullptr;
    QWidget* models_ = nullptr;
    QVBoxLayout* modelRows_ = nullptr;
    QComboBox* importLanguage_ = nullptr;
    QPushButton* import_ = nullptr;
    QLabel* importBusy_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> keyringOffer_;
    QList<QPointer<QWidget>> pendingSections_;
    StoredKey storedKey_ = StoredKey::unknown;
    LearningAIPreferencesModel::SpeechModels listed_;
    bool modelsKnown_ = false;
    quint64 probeGeneration_ = 0;
    quint64 listGeneration_ = 0;
    bool keyBusy_ = false;
    bool importing_ = false;
    int consentListener_ = 0;
    // The endpoint last typed by hand, before a preset replaced it.
    std::optional<LearningAIPreferencesModel::EndpointFill> typedEndpoint_;
};

}  // namespace corvanel
