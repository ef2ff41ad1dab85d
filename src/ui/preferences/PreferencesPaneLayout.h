#pragma once

#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvanel {

class PreferenceSwitch;

// The layout every pane shares: a vertically scrolling column on the theme's
// background, 20 pt between sections, 12 pt inset left and right; headline
// section titles, caption hints in the secondary colour, dividers in the
// surface colour and switch rows (title over hint, switch at the trailing
// edge).
class PreferencesPaneLayout {
public:
    // Fills `pane` with the scroll area and returns the column to add to.
    static QVBoxLayout* makeScrollingColumn(QWidget* pane, bool showScrollBars = false);
    // A section column (12 pt between items) with its headline title.
    static QVBoxLayout* addSection(QVBoxLayout* column, const QString& title, int spacing = 12);
    static QLabel* headline(const QString& text, QWidget* parent = nullptr);
    static QLabel* caption(const QString& text, QWidget* parent = nullptr);
    static QLabel* body(const QString& text, QWidget* parent = nullptr);
    static QWidget* divider(QWidget* parent = nullptr);
    // A row of title and hint with `toggle` at the trailing edge; the switch
    // takes the title as its accessible name.
    static QWidget* switchRow(const QString& title, const QString& hint, PreferenceSwitch* toggle,
                              QWidget* parent = nullptr);
};

}  // namespace corvanel
