#pragma once

#include "ai/AccountSecrets.h"

#include "ui/preferences/LearningAIPreferencesModel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class SpeechModelInventory;

// The AI Companion pane's work off the main thread and what it came to:
// whether a key is stored, saving or removing it, the speech models and
// their import and removal. Each task reports on the main thread; a probe or
// a listing superseded by a newer one reports nothing. Also follows the
// speech consent where transcription changes it. The pane listens.
class LearningAIPreferencesTasks : public QObject {
    Q_OBJECT
public:
    using StoredKey = LearningAIPreferencesModel::StoredKey;
    using SpeechModels = LearningAIPreferencesModel::SpeechModels;
    struct SpeechServices {
        std::shared_ptr<SpeechModelInventory> inventory;  // none: the user's models folder
        std::function<QStringList()> builtInLocales;      // none: the built-in recognizer's; called on a worker
    };
    // What a keyring change on the worker came to.
    struct KeyChange {
        bool ok = false;
        bool stored = false;
        std::optional<AccountSecretError> error;  // its text is made on the main thread
        int status = 0;  // the keyring's status when it failed
    };

    explicit LearningAIPreferencesTasks(SpeechServices speech = {}, QObject* parent = nullptr);
    ~LearningAIPreferencesTasks() override;

    StoredKey storedKey() const { return storedKey_; }
    const SpeechModels& speechModels() const { return listed_; }
    // False until the first listing has come back.
    bool areModelsKnown() const { return modelsKnown_; }
    bool isKeyBusy() const { return keyBusy_; }
    // A model import (from the folder panel on) or removal is running.
    bool isImporting() const { return importing_; }
    void setImporting(bool busy);

    void probeStoredKey();
    // Saves `typed` for the configured origin (or removes the key when
    // `deleteOnly`); `createCollection` first has the keyring make its
    // default collection. Recorded in the configuration even when the pane
    // has gone.
    void changeKey(const QString& typed, bool deleteOnly, bool createCollection = false);
    void listModels();
    void importModel(const QString& folder, const QString& language);
    void removeModel(const QString& name);

Q_SIGNALS:
    void storedKeyProbed();
    void keyBusyChanged(bool busy);
    void keyActionFinished(const LearningAIPreferencesTasks::KeyChange& change);
    void modelsListed();
    void importingChanged(bool busy);
    // The failure's text, or nothing.
    void modelImported(const std::optional<QString>& failure);
    void modelRemoved(bool ok);
    // After an import or removal, once its outcome is out and a new listing started.
    void modelActionFinished();
    void consentChanged();

private:
    void finishKeyChange(const KeyChange& change);
    void finishModelAction();

    SpeechServices speech_;
    StoredKey storedKey_ = StoredKey::unknown;
    SpeechModels listed_;
    bool modelsKnown_ = false;
    quint64 probeGeneration_ = 0;
    quint64 listGeneration_ = 0;
    bool keyBusy_ = false;
    bool importing_ = false;
    int consentListener_ = 0;
};

}  // namespace corvanel
