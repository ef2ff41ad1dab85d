#pragma once

#include "model/AppTheme.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace corvanel {

// A titled card of the lyric sheets: an upper-case header, the content on a
// tinted rounded card, an optional footer note that wraps.
class LyricsPanelSection : public QWidget {
    Q_OBJECT
public:
    LyricsPanelSection(const AppTheme& theme, const std::optional<QString>& title, const std::optional<QString>& footer,
                       QWidget* content, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* footerLabel() const { return footer_; }
    QWidget* card() const { return card_; }

private:
    QLabel* title_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* card_ = nullptr;
};

}  // namespace corvanel
