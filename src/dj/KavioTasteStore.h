#pragma once

#include "model/KavioTasteDocument.h"
#include "dj/DJNarrationEngine.h"
#include "model/KavioTasteProfile.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace corvanel {

class KavioTasteFileWatch;

// The listener's taste notes in one file, watched for changes. Main thread.
// Going away ends the watch on the file.
class KavioTasteStore : public QObject {
    Q_OBJECT

public:
    explicit KavioTasteStore(QString filePath, QObject* parent = nullptr);
    ~KavioTasteStore() override;

    const KavioTasteProfile& profile() const { return profile_; }
    const KavioTasteDocument& document() const { return document_; }
    const QString& filePath() const { return filePath_; }
    DJNarrationEngine* narration() const { return narration_; }
    void setNarration(DJNarrationEngine* narration) { narration_ = narration; }
    const std::shared_ptr<KavioTasteFileWatch>& watcherSource() const { return watcherSource_; }
    const std::optional<KavioTasteDocument>& undoSnapshot() const { return undoSnapshot_; }

    // Starts watching the file (it must exist); false when it cannot be watched.
    bool watchFile();

Q_SIGNALS:
    void profileChanged();
    // The file changed on disk.
    void fileDidChange();

private:
    KavioTasteProfile profile_;
    KavioTasteDocument document_;
    QString filePath_;
    QPointer<DJNarrationEngine> narration_;
    std::shared_ptr<KavioTasteFileWatch> watcherSource_;
    std::optional<KavioTasteDocument> undoSnapshot_;
};

}  // namespace corvanel
