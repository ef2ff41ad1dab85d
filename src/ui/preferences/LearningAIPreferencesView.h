#pragma once

#include "ui/kit/AppContext.h"
#include "ui/preferences/LearningAIPreferencesTasks.h"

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

class LearningAISpeechSection;
class ToastManager;

// The AI Companion pane: study language, the user's own AI service (provider,
// endpoint, API key) and speech recognition (consent and models). Settings
// are written as the controls change. The stored key is never read back into
// the pane: a worker only tells whether one exists. Keyring and model work
// runs in the pane's tasks, which the pane listens to; outcomes are toasts
// of the window's queue.
class LearningAIPreferencesView : public QWidget {
    Q_OBJECT
public:
    using StoredKey = LearningAIPreferencesModel::StoredKey;
    using SpeechServices = LearningAIPreferencesTasks::SpeechServices;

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
    QMessageBox* keyringCollectionOffer() const;
    LearningAISpeechSection* speechSection() const { return speech_; }
    LearningAIPreferencesTasks& tasks() const { return *tasks_; }
    // True once every section is on screen (they appear over a few turns).
    bool areSectionsShown() const { return pendingSections_.isEmpty(); }

    void saveAPIKey();
    void clearAPIKey();

Q_SIGNALS:
    void sectionsShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildStudySection(QVBoxLayout* column);
    void buildProviderSection(QVBoxLayout* column);
    void buildEndpointSection(QVBoxLayout* column);
    void buildKeySection(QVBoxLayout* column);
    void revealNextSection();
    void normalizeStudyLanguage();
    void applyProviderPreset(const QString& provider);
    void refreshEndpoint();
    void refreshKeyState();
    void refreshStudyNotice();
    void showKeyBusy(bool busy);
    void showKeyChange(const LearningAIPreferencesTasks::KeyChange& change);
    // The keyring has no default collection: offers to have it make one.
    void offerKeyringCollection();

    AppContext context_;
    ToastManager& toasts_;
    LearningAIPreferencesTasks* tasks_;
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
    LearningAISpeechSection* speech_ = nullptr;
    QPointer<QMessageBox> keyringOffer_;
    QList<QPointer<QWidget>> pendingSections_;
    // The endpoint last typed by hand, before a preset replaced it.
    std::optional<LearningAIPreferencesModel::EndpointFill> typedEndpoint_;
};

}  // namespace corvanel
