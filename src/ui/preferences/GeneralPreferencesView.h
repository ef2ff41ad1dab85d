#pragma once

#include "ui/kit/AppContext.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QComboBox;
class QColorDialog;
class QPushButton;

namespace corvanel {

class PreferenceColorSwatch;
class PreferenceSwitch;

// Interface language, accent colour (colour well and eight presets) and
// folder monitoring. Every change goes to its setter at once.
class GeneralPreferencesView : public QWidget {
    Q_OBJECT
public:
    // Opens a colour panel at `initial` that reports picks through `onPick`
    // without blocking; the default is a non-modal QColorDialog.
    using ColorPanel = std::function<void(QWidget* owner, const QColor& initial, std::function<void(QColor)> onPick)>;
    static void setColorPanel(ColorPanel panel);

    explicit GeneralPreferencesView(const AppContext& context, QWidget* parent = nullptr);

    QComboBox* languagePicker() const { return language_; }
    QPushButton* colorWell() const { return well_; }
    const QList<PreferenceColorSwatch*>& swatches() const { return swatches_; }
    PreferenceSwitch* monitorSwitch() const { return monitor_; }
    QColor selectedColor() const { return selected_; }

    // The colour well's change: shows the colour and stores its hex text.
    void applyPickedColor(const QColor& color);

private:
    void setSelectedColor(const QColor& color);
    void openColorPanel();
    void refreshMarks();

    AppContext context_;
    QComboBox* language_ = nullptr;
    QPushButton* well_ = nullptr;
    QList<PreferenceColorSwatch*> swatches_;
    PreferenceSwitch* monitor_ = nullptr;
    QColor selected_;
    QPointer<QColorDialog> dialog_;
};

}  // namespace corvanel
