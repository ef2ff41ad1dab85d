#pragma once

#include "ui/kit/AppContext.h"

#include <QDialog>

namespace corvanel {

class StagePreferencesView;

// The Stage pane for the stage window: 620 x 720, on the theme's
// background, closed only by the pane's close button (or Escape).
class StageSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit StageSettingsDialog(const AppContext& context, QWidget* parent = nullptr);
    StagePreferencesView* pane() const { return pane_; }

private:
    StagePreferencesView* pane_ = nullptr;
};

}  // namespace corvanel
