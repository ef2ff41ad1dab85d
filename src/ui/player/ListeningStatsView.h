#pragma once

#include "player/ListeningStatsDashboard.h"
#include "ui/kit/AppContext.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <functional>

class QCheckBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvanel {

class ListeningStatsService;

// The statistics section: the recording switch, today's, this week's and this
// month's listening split into music and learning (capsule bars), the eight
// most listened songs, albums and artists, and erasing every record after a
// confirmation. Figures are read off the main thread; of overlapping reloads
// only the newest publishes, and a failed read keeps the figures shown.
class ListeningStatsView : public QWidget {
    Q_OBJECT
public:
    // `service`: the shared one when null; `now`: the wall clock when empty.
    ListeningStatsView(const AppContext& context, ListeningStatsService* service = nullptr,
                       std::function<QDateTime()> now = {}, QWidget* parent = nullptr);
    static QWidget* make(const AppContext& context);

    const ListeningStatsDashboard& dashboard() const { return dashboard_; }
    // Starts a read; the answer lands in dashboard() when it is the newest.
    void reload();
    // Erases every record (after the confirmation) and reloads.
    void clearAll();
    // Asks first; `confirm` replaces the dialog (tests).
    void requestClear();
    void setConfirmation(std::function<bool(QWidget*)> confirm) { confirm_ = std::move(confirm); }
    int completedReloads() const { return completedReloads_; }
    QCheckBox* recordingToggle() const { return toggle_; }
    QPushButton* clearButton() const { return clear_; }
    // The texts the rows show now, in order (summaries, then each list).
    QStringList shownTexts() const;

Q_SIGNALS:
    void dashboardChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    QCoro::Task<> runReload(quint64 generation);

    AppContext context_;
    ListeningStatsService* service_;
    std::function<QDateTime()> now_;
    std::function<bool(QWidget*)> confirm_;
    ListeningStatsDashboard dashboard_;
    quint64 generation_ = 0;
    int completedReloads_ = 0;
    QCheckBox* toggle_ = nullptr;
    QPushButton* clear_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace corvanel
