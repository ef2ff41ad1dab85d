#pragma once

#include <QAbstractButton>

namespace corvanel {

// A choice row without chrome: title over hint, a check circle at the
// trailing edge; the chosen one is tinted with the accent. A click (mouse or
// keyboard) announces `chosen` and leaves the mark to the owner, which shows
// the stored choice.
class PreferencePresetRow : public QAbstractButton {
    Q_OBJECT
public:
    PreferencePresetRow(const QString& title, const QString& hint, QWidget* parent = nullptr);
    QString hint() const { return hint_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // Before the button repaints itself for the release, so the value
    // reaches the player without waiting for a paint.
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    static QPixmap backdrop(const QSize& size, qreal dpr, const QColor& accent, bool checked, bool focused);

    QString hint_;
};

}  // namespace corvanel
