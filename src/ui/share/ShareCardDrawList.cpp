/*
 * Finds a card's items by role, in drawing list order.
 */
#include "ui/share/ShareCardDrawList.h"

namespace corvanel {

QList<ShareCardItem> ShareCardDrawList::find(const QString& role) const {
    QList<ShareCardItem> out;
    // The added dot keeps "line.1" from matching "line.10.text".
    for (const ShareCardItem& item : items)
        if (item.role == role || item.role.startsWith(role + QLatin1Char('.')))
            out << item;
    return out;
}

// The pointer refers into `items` and is valid only while that list stays unchanged.
const ShareCardItem* ShareCardDrawList::first(const QString& role) const {
    for (const ShareCardItem& item : items)
        if (item.role == role || item.role.startsWith(role + QLatin1Char('.')))
            return &item;
    return nullptr;
}

}  // namespace corvanel
