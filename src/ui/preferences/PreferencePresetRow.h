#pragma once

#include <QAbstractButton>

namespace corvanel {

// A choice row without chrome: title over hint, a check circle at the
// trailing edge; the chosen one is tinted with the accent.
class PreferencePresetRow : public QAbstractButton {
    Q_OBJECT
public:
    PreferencePresetRow(const QString& title, const QString& hint, QWidget* parent = nullptr);
    QString hint() const { return hint_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hint_;
};

}  // namespace corvanel
