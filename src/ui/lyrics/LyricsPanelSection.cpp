/*
 * Builds one static card in its constructor: an optional upper-case heading, a box that paints its
 * own rounded fill around the caller's widget, and an optional wrapping note, stacked in a column.
 * Colours are taken from the theme once, at construction, so a section keeps the look of the theme
 * it was built with.
 */
#include "ui/lyrics/LyricsPanelSection.h"

#include "ui/kit/ThemeTokens.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvanel {

namespace {
// The card behind the content: the theme's player background, faint.
class PanelCard : public QWidget {
public:
    PanelCard(const QColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, fill_);
    }

private:
    QColor fill_;
};

// Plain text is forced because QLabel would otherwise detect and render markup in a title or note.
// The colour goes into this label's own palette, so its siblings keep theirs.
QLabel* secondaryLabel(const QString& text, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemeTokens::systemFont(12, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}
}  // namespace

LyricsPanelSection::LyricsPanelSection(const AppTheme& theme, const std::optional<QString>& title,
                                       const std::optional<QString>& footer, QWidget* content, QWidget* parent)
    : QWidget(parent) {
    const ThemeTokens tokens = ThemeTokens::from(theme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (title) {
        title_ = secondaryLabel(title->toUpper(), QFont::DemiBold, tokens.secondaryText, this);
        title_->setObjectName(QStringLiteral("panelTitle"));
        column->addWidget(title_);
    }
    card_ = new PanelCard(withOpacity(tokens.playerBackground, 0.22), this);
    card_->setObjectName(QStringLiteral("panelCard"));
    auto* inner = new QVBoxLayout(card_);
    inner->setContentsMargins(12, 12, 12, 12);
    inner->setSpacing(0);
    // Reparenting hands the content to the card, which then deletes it with itself. A null content
    // leaves a card made of the 12 pixel margins alone.
    if (content) {
        content->setParent(card_);
        inner->addWidget(content);
    }
    column->addWidget(card_);
    if (footer) {
        footer_ = secondaryLabel(*footer, QFont::Normal, tokens.secondaryText, this);
        footer_->setObjectName(QStringLiteral("panelFooter"));
        footer_->setWordWrap(true);
        column->addWidget(footer_);
    }
    // title_ is set only in the branch that saw a title, so the optional holds a value here. The
    // accessible name keeps the original case.
    if (title_)
        setAccessibleName(*title);
}

}  // namespace corvanel
