/*
 * Puts the stage pane edge to edge in a fixed-size dialog and turns the pane's close action into
 * accept().
 */
#include "ui/preferences/StageSettingsDialog.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/StagePreferencesView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvanel {

StageSettingsDialog::StageSettingsDialog(const AppContext& context, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("stageSettingsDialog"));
    setFixedSize(620, 720);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemeTokens::current().background);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback holds a guarded pointer, so a close request that comes after the dialog is gone
    // does nothing.
    const QPointer<StageSettingsDialog> self(this);
    pane_ = new StagePreferencesView(context, [self] {
        if (self)
            self->accept();
    });
    layout->addWidget(pane_);
}

}  // namespace corvanel
