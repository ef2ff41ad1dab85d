#pragma once

#include "model/PlayerStageScenePreference.h"
#include "ui/kit/AppContext.h"

#include <QList>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QGridLayout;

namespace corvanel {

class PreferenceSwitch;
class StageSettingsPreviewCard;

// The stage scene the player shows: a live preview, the enable switch and
// the twelve scene cells, all over the one stored stage-scene preference.
// With a close action (the stage window's dialog) the header has a close
// button.
class StagePreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit StagePreferencesView(const AppContext& context, std::function<void()> onClose = {},
                                  QWidget* parent = nullptr);

    StageSettingsPreviewCard* previewCard() const { return preview_; }
    PreferenceSwitch* enableSwitch() const { return enable_; }
    // In grid order (see StagePreferencesModel::cells()).
    const QList<QAbstractButton*>& cells() const { return cells_; }
    QAbstractButton* closeButton() const { return close_; }
    PlayerStageScenePreference previewPreference() const { return previewPreference_; }
    int columnCount() const { return columns_; }

    void selectScene(PlayerStageScenePreference choice);
    void setStageEnabled(bool on);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void setPreview(PlayerStageScenePreference preference);
    void layoutCells(int width);
    std::optional<QString> stored() const;

    AppContext context_;
    StageSettingsPreviewCard* preview_ = nullptr;
    PreferenceSwitch* enable_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QList<QAbstractButton*> cells_;
    QAbstractButton* close_ = nullptr;
    PlayerStageScenePreference previewPreference_ = PlayerStageScenePreference::automatic;
    int columns_ = 0;
};

}  // namespace corvanel
