/*
 * Declares the state of the narration: a switch, the current line, the history and its limit, and
 * the wording source. Readers get references into the engine and learn of changes through the
 * signals.
 */
#pragma once

#include "dj/DJNarrationCopy.h"
#include "dj/DJNarrationLine.h"

#include <QList>
#include <QObject>
#include <optional>

namespace corvanel {

// The DJ's narration: the current line and a bounded history. Main thread.
class DJNarrationEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)

public:
    // The default copy has an empty languageProvider, which must be tested before it is called.
    explicit DJNarrationEngine(DJNarrationCopy copy = {}, int historyLimit = 50, QObject* parent = nullptr);
    ~DJNarrationEngine() override;

    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);
    const std::optional<DJNarrationLine>& current() const { return current_; }
    // Refers to the live list; take a copy to keep its contents across later changes.
    const QList<DJNarrationLine>& history() const { return history_; }
    int historyLimit() const { return historyLimit_; }
    bool spokeForCurrentTrack() const { return spokeForCurrentTrack_; }
    const DJNarrationCopy& copy() const { return copy_; }

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
    void currentChanged();
    void historyChanged();
    // Each line as it is narrated.
    void didNarrate(const corvanel::DJNarrationLine& line);

private:
    bool isEnabled_ = true;
    std::optional<DJNarrationLine> current_;
    QList<DJNarrationLine> history_;
    // Zero or more, as the constructor clamps it.
    int historyLimit_;
    bool spokeForCurrentTrack_ = false;
    DJNarrationCopy copy_;
};

}  // namespace corvanel
