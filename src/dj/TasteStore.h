#pragma once

#include "model/TasteDocument.h"
#include "dj/DJNarrationEngine.h"
#include "model/TasteProfile.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace corvanel {

class TasteFileWatch;

// The listener's taste notes in one file, watched for changes. Main thread.
// Going away ends the watch on the file.
class TasteStore : public QObject {
    Q_OBJECT

public:
    explicit TasteStore(QString filePath, QObject* parent = nullptr);
    ~TasteStore() override;

    const TasteProfile& profile() const { return profile_; }
    const TasteDocument& document() const { return document_; }
    const QString& filePath() const { return filePath_; }
    DJNarrationEngine* narration() const { return narration_; }
    void setNarration(DJNarrationEngine* narration) { narration_ = narration; }
    const std::shared_ptr<TasteFileWatch>& watcherSource() const { return watcherSource_; }
    const std::optional<TasteDocument>& undoSnapshot() const { return undoSnapshot_; }

    // Starts watching the file (it must exist); false when it cannot be watched.
    bool watchFile();

Q_SIGNALS:
    void profileChanged();
    // The file changed on disk.
    void fileDidChange();

private:
    TasteProfile profile_;
    TasteDocument document_;
    QString filePath_;
    QPointer<DJNarrationEngine> narration_;
    std::shared_ptr<TasteFileWatch> watcherSource_;
    std::optional<TasteDocument> undoSnapshot_;
};

}  // namespace corvanel
