#pragma once

#include "model/AppTheme.h"

#include <QAbstractButton>
#include <QColor>

namespace corvanel {

// The full-width button of the lyric sheets: icon and title at the leading
// edge, an optional spinner at the trailing edge, coloured by role, emphasis
// and availability from the theme.
class LyricsActionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { none, destructive };

    LyricsActionButton(const AppTheme& theme, const QString& title, const QString& systemImage, Role role,
                       bool isPrimary, QWidget* parent = nullptr);

    void setDisabledState(bool disabled);  // also setEnabled
    void setTrailingProgress(bool on);
    bool trailingProgress() const { return trailingProgress_; }
    Role role() const { return role_; }
    bool isPrimary() const { return isPrimary_; }

    QColor foregroundColor() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    AppTheme theme_;
    QString systemImage_;
    Role role_;
    bool isPrimary_;
    bool trailingProgress_ = false;
    int spinnerTimer_ = 0;
    int spinnerStep_ = 0;
};

}  // namespace corvanel
