#pragma once

#include "ui/kit/AppContext.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QGridLayout;

namespace corvanel {

// The nine themes as cards; a click makes one the theme of the whole
// interface (and puts its own accent back).
class AppearancePreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePreferencesView(const AppContext& context, QWidget* parent = nullptr);

    const QList<QAbstractButton*>& cards() const { return cards_; }
    int columnCount() const { return columns_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutCards(int width);
    void refresh();

    AppContext context_;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QList<QAbstractButton*> cards_;
    int columns_ = 0;
};

}  // namespace corvanel
