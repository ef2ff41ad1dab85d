#pragma once

#include "lyrics/Lyrics.h"
#include "model/AppTheme.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace corvanel {

// One candidate card of the lyrics search: title, line count, artist and
// album, a two-line preview and the source. Clicking it applies it.
class LyricsCandidateRow : public QAbstractButton {
    Q_OBJECT
public:
    LyricsCandidateRow(const AppTheme& theme, const Lyrics& candidate, const QString& fallbackTitle,
                       const std::optional<QString>& fallbackTrackTitle, const QString& linesUnit,
                       std::function<void()> onApply, QWidget* parent = nullptr);

    // The card's texts; absent rows are left out.
    static QString titleText(const Lyrics& candidate, const QString& fallbackTitle,
                             const std::optional<QString>& fallbackTrackTitle);
    static std::optional<QString> subtitleText(const Lyrics& candidate);
    static QString previewText(const Lyrics& candidate);
    static std::optional<QString> sourceText(const Lyrics& candidate);

    QString title() const { return title_; }
    std::optional<QString> subtitle() const { return subtitle_; }
    QString preview() const { return preview_; }
    std::optional<QString> source() const { return source_; }
    QString lineCount() const { return lineCount_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme theme_;
    QString title_;
    QString lineCount_;
    std::optional<QString> subtitle_;
    QString preview_;
    std::optional<QString> source_;
};

}  // namespace corvanel
