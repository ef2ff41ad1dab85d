#pragma once

#include "platform/speech/SpeechEngine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvanel {

class SherpaOnnxRuntime;
class SpeechActivityDetector;

// A speech model the user imported into "SpeechModels/<name>" of the data
// folder, with its manifest (kind, languages, file hashes).
struct ImportedSpeechModel {
    enum class Kind { tdnn, whisper };
    QString name;
    Kind kind = Kind::tdnn;
    QStringList languages;  // locale identifiers ("fr-FR")
    QString folder;
};

// Imports, lists and removes speech models. A model is copied (regular files
// only), then loaded and run on one second of audio in a child process; only
// a model that passes is listed. Blocks on disk: call it off the main thread.
class SpeechModelInventory {
public:
    explicit SpeechModelInventory(QString root = defaultRoot(), QString checkExecutable = defaultCheckExecutable(),
                                  QString runtimeFolder = {});
    static QString defaultRoot();
    static QString defaultCheckExecutable();

    // The failure's text, or nothing when the model was imported.
    std::optional<QString> importModel(const QString& sourceFolder, const QString& name, ImportedSpeechModel::Kind kind,
                                       const QStringList& languages);
    QList<ImportedSpeechModel> models() const;
    bool removeModel(const QString& name);
    QStringList locales() const;

private:
    QString root_;
    QString check_;
    QString runtimeFolder_;
};

// Recognition with imported models on the optional runtime. Keeps at most
// two models loaded (the reserved locales); the runtime loads on the first
// recognition, on the worker that asks.
class ImportedModelEngine final : public SpeechEngine {
public:
    static constexpr int kMaximumLoadedModels = 2;

    // `runtimeFolder` empty: the process's runtime and voice detector;
    // otherwise the runtime of that folder, cutting audio into 20 s pieces
    // unless a detector is given.
    explicit ImportedModelEngine(std::shared_ptr<SpeechModelInventory> inventory, QString runtimeFolder = {},
                                 std::shared_ptr<SpeechActivityDetector> detector = nullptr);
    ~ImportedModelEngine() override;

    QString name() const override { return QStringLiteral("Imported models"); }
    QStringList locales() const override;
    std::vector<SpeechPiece> recognize(const SpeechRecognitionRequest& request) override;
    QStringList reservedLocales() const override;
    int maximumReservedLocales() const override { return kMaximumLoadedModels; }
    void releaseReservedLocale(const QString& locale) override;

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace corvanel
