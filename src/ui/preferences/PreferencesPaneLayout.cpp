/*
 * Builds the shared pieces of a preferences pane out of plain Qt widgets and layouts. A pane first
 * gets a scrolling column, then adds sections, labels, dividers and switch rows to it. Text
 * helpers go through one label function, and colours are copied from the current theme at build
 * time, so nothing here recolours a widget later. Widgets made without a parent get one when their
 * layout joins a widget.
 */
#include "ui/preferences/PreferencesPaneLayout.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/PreferenceSwitch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanel {
namespace {
QLabel* label(const QString& text, double size, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    // Wrapping lets long translations grow downwards, since the column cannot scroll sideways.
    l->setWordWrap(true);
    l->setFont(ThemeTokens::systemFont(size, weight));
    if (secondary) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, ThemeTokens::current().secondaryText);
        l->setPalette(palette);
    }
    return l;
}
}  // namespace

QVBoxLayout* PreferencesPaneLayout::makeScrollingColumn(QWidget* pane, bool showScrollBars) {
    const ThemeTokens tokens = ThemeTokens::current();
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pane);
    scroll->setObjectName(QStringLiteral("paneScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content follows the viewport's width. With the vertical bar off as well, the wheel still
    // scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(showScrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("paneContent"));
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, tokens.background);
    content->setPalette(palette);
    scroll->viewport()->setAutoFillBackground(true);
    scroll->viewport()->setPalette(palette);
    // The layout has to be on the content before setWidget, or Qt may leave the content invisible.
    // The scroll area then owns the content.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(20);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Callers may still replace the margins and spacing, as StagePreferencesView does.
    return column;
}

QVBoxLayout* PreferencesPaneLayout::addSection(QVBoxLayout* column, const QString& title, int spacing) {
    auto* section = new QVBoxLayout;
    section->setSpacing(spacing);
    section->addWidget(headline(title));
    column->addLayout(section);
    return section;
}

QLabel* PreferencesPaneLayout::headline(const QString& text, QWidget* parent) {
    return label(text, 13, QFont::DemiBold, false, parent);
}
QLabel* PreferencesPaneLayout::caption(const QString& text, QWidget* parent) {
    return label(text, 10, QFont::Normal, true, parent);
}
QLabel* PreferencesPaneLayout::body(const QString& text, QWidget* parent) {
    return label(text, 13, QFont::Normal, false, parent);
}

QWidget* PreferencesPaneLayout::divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ThemeTokens::current().surface);
    line->setPalette(palette);
    return line;
}

// The toggle must not be null, and the row becomes its owner.
QWidget* PreferencesPaneLayout::switchRow(const QString& title, const QString& hint, PreferenceSwitch* toggle,
                                          QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(body(title, row));
    texts->addWidget(caption(hint, row));
    // Stretch 1 gives the texts all spare width, which pushes the toggle, at stretch 0, to the
    // trailing edge.
    layout->addLayout(texts, 1);
    layout->addWidget(toggle, 0, Qt::AlignTop);
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    return row;
}

}  // namespace corvanel
