#pragma once

#include "model/AppTheme.h"

#include <QWidget>

class QAbstractItemView;
class QPainter;

namespace corvanel {

// A screen filled with a theme's background and a faint accent-to-surface
// gradient, or, for study screens, the study background with its decoration.
void paintThemedScreenBackground(QPainter& painter, const QRectF& rect, const AppTheme& skin,
                                 bool useLearningDecoration);
// The study background and the decoration of the theme's decoration style.
void paintThemeDecoration(QPainter& painter, const QRectF& rect, const AppTheme& skin);

class ThemedScreenBackground : public QWidget {
    Q_OBJECT
public:
    ThemedScreenBackground(AppTheme skin, bool useLearningDecoration, QWidget* parent = nullptr);
    void setSkin(const AppTheme& skin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme skin_;
    bool useLearningDecoration_;
};

class ThemeDecoration : public QWidget {
    Q_OBJECT
public:
    explicit ThemeDecoration(AppTheme skin, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme skin_;
};

// Colours a list's rows: primary text, rows on the surface colour (0.92
// opaque on light themes, 0.66 on dark ones), separators in the secondary
// text colour at 0.2.
class ThemedListRowsModifier {
public:
    static double rowBackgroundOpacity(const AppTheme& skin);
    static void apply(QAbstractItemView* view, const AppTheme& skin);
};

}  // namespace corvanel
