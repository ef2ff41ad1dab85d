#pragma once

#include "ui/kit/ThemeTokens.h"

#include <QStyledItemDelegate>

namespace corvanel {

// A row of the share sheet's line list: the tick mark, then the line over its
// translation, wrapped in full.
class LyricShareLineDelegate : public QStyledItemDelegate {
public:
    LyricShareLineDelegate(const ThemeTokens& tokens, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ThemeTokens t_;
};

}  // namespace corvanel
