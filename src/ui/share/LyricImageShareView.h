#pragma once

#include "ui/kit/AppContext.h"
#include "ui/lyrics/LyricSharePayload.h"
#include "ui/share/ActivityShareSheet.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;

namespace corvanel {

class LyricShareCardSource;
class LyricShareLineModel;
class LyricSharePreviewHeader;
struct ThemeTokens;

// The sheet in which a learner ticks up to ten lyric lines (the line model),
// picks one of the twelve card templates while previews follow every change
// (the preview header), and shares the rendered card (the card source). The
// cover is decoded once, off the main thread, as the sheet opens; previews
// draw without it until it arrives and Share waits for it.
class LyricImageShareView : public QWidget {
    Q_OBJECT
public:
    LyricImageShareView(const AppContext& context, LyricSharePayload payload, QWidget* parent = nullptr);
    ~LyricImageShareView() override;

    // Fills the lyric window's share sheet with this view.
    static void registerView();

    const LyricSharePayload& payload() const { return payload_; }
    LyricShareLineModel& lines() const { return *lines_; }
    LyricSharePreviewHeader& header() const { return *header_; }
    LyricShareCardSource& cards() const { return *cards_; }

    // The shared picture of the chosen template with the ticked lines.
    QImage renderCard() const;
    // The share button: renders (once the cover is in) and offers the targets.
    void share();

    QListView* lineList() const { return list_; }
    QPushButton* shareButton() const { return shareButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* footerLabel() const { return footer_; }
    QLabel* statusLabel() const { return status_; }
    ActivityShareSheet* activeShareSheet() const { return sheet_; }
    bool portalAvailable() const { return portalAvailable_; }

Q_SIGNALS:
    void shareFinished(ActivityShareSheet::Outcome outcome);
    void dismissed();

private:
    void buildToolbar(const ThemeTokens& t);
    void buildLineList(const ThemeTokens& t);
    void refreshSelection();
    void coverArrived();
    void dismiss();
    void completeShare(ActivityShareSheet::Outcome outcome, const QString& message);

    AppContext context_;
    LyricSharePayload payload_;
    bool sharePending_ = false;
    bool tearingDown_ = false;
    bool portalAvailable_ = false;
    double lastOffset_ = 0;

    LyricShareCardSource* cards_ = nullptr;
    LyricShareLineModel* lines_ = nullptr;
    LyricSharePreviewHeader* header_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* footer_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* shareButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPointer<ActivityShareSheet> sheet_;
};

}  // namespace corvanel
