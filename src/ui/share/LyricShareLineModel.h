#pragma once

#include "ui/lyrics/LyricShareLine.h"

#include <QSet>
#include <QStandardItemModel>
#include <optional>

namespace corvanel {

// The share sheet's lines as rows (the text over its translation) and which
// of them are ticked: the line playing as the sheet opens, then up to ten;
// the last ticked line stays. Main thread.
class LyricShareLineModel : public QStandardItemModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TranslationRole, SelectedRole };

    // `limitText` is what the footer says once an eleventh line is refused.
    LyricShareLineModel(const QList<LyricShareLine>& lines, double currentTime, QString limitText,
                        QObject* parent = nullptr);

    const QSet<QString>& selectedIDs() const { return selectedIDs_; }
    // The ticked lines in the payload's order.
    const QList<LyricShareLine>& selectedLines() const { return selectedLines_; }
    // Set while the last toggle was refused at the limit.
    const std::optional<QString>& limitMessage() const { return limitMessage_; }

    // A tap on a line row.
    void toggleLine(const QString& id);

Q_SIGNALS:
    void selectionChanged();

private:
    void refresh();

    QList<LyricShareLine> lines_;
    QString limitText_;
    QSet<QString> selectedIDs_;
    QList<LyricShareLine> selectedLines_;
    std::optional<QString> limitMessage_;
};

}  // namespace corvanel
