#pragma once

#include "ui/kit/AppContext.h"
#include "ui/kit/FrameTicker.h"
#include "ui/lyrics/LyricSharePayload.h"
#include "ui/share/ActivityShareSheet.h"
#include "ui/share/LyricShareCard.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;

namespace corvanel {

class ShareCardPreview;

// The sheet in which a learner ticks up to ten lyric lines, picks one of the
// twelve card templates while previews follow every change, and shares the
// rendered card. The cover is decoded once, off the main thread, as the sheet
// opens; previews draw without it until it arrives and Share waits for it.
class LyricImageShareView : public QWidget {
    Q_OBJECT
public:
    LyricImageShareView(const AppContext& context, LyricSharePayload payload, QWidget* parent = nullptr);
    ~LyricImageShareView() override;

    // Fills the lyric window's share sheet with this view.
    static void registerView();

    const LyricSharePayload& payload() const { return payload_; }
    const QSet<QString>& selectedIDs() const { return selectedIDs_; }
    QList<LyricShareLine> selectedLines() const;
    LyricShareTemplate selectedTemplate() const { return template_; }
    void setSelectedTemplate(LyricShareTemplate t);
    const std::optional<QString>& limitMessage() const { return limitMessage_; }
    bool previewCollapsed() const { return collapsed_; }
    bool coverReady() const { return coverReady_; }
    const QImage& cover() const { return cover_; }

    // A tap on a line row.
    void toggleLine(const QString& id);
    // The list's content offset moved (drives the header's collapse).
    void contentOffsetChanged(double oldOffset, double newOffset);
    void expandPreview();
    // The card of `t` with the selected lines, as the previews draw it.
    LyricShareCard card(LyricShareTemplate t) const;
    // The shared picture: 1080 x 1350 pixels whatever the screen.
    QImage renderCard() const;
    // The share button: renders (once the cover is in) and offers the targets.
    void share();

    QListView* lineList() const { return list_; }
    QPushButton* shareButton() const { return shareButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* footerLabel() const { return footer_; }
    QLabel* statusLabel() const { return status_; }
    ActivityShareSheet* activeShareSheet() const { return sheet_; }
    QList<ShareCardPreview*> previews() const;
    bool portalAvailable() const { return portalAvailable_; }

Q_SIGNALS:
    void coverLoaded();
    void shareFinished(ActivityShareSheet::Outcome outcome);
    void dismissed();

private:
    void buildHeader(QWidget* host);
    void refreshSelection();
    void refreshTemplate();
    void dismiss();
    void completeShare(ActivityShareSheet::Outcome outcome, const QString& message);

    AppContext context_;
    LyricSharePayload payload_;
    QSet<QString> selectedIDs_;
    LyricShareTemplate template_ = LyricShareTemplate::posterClassic;
    std::optional<QString> limitMessage_;
    bool collapsed_ = false;
    QImage cover_;
    bool coverReady_ = false;
    bool sharePending_ = false;
    bool tearingDown_ = false;
    bool portalAvailable_ = false;
    QList<LyricShareLine> selectedLines_;

    QStandardItemModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* footer_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* shareButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QWidget* header_ = nullptr;
    QStackedWidget* headerPages_ = nullptr;
    ShareCardPreview* mainPreview_ = nullptr;
    ShareCardPreview* collapsedPreview_ = nullptr;
    QList<ShareCardPreview*> thumbnails_;
    QList<QLabel*> thumbnailTitles_;
    QLabel* pillTitle_ = nullptr;
    QLabel* pillCaption_ = nullptr;
    QLabel* collapsedTitle_ = nullptr;
    QLabel* collapsedCaption_ = nullptr;
    FrameAnimation collapse_{this};
    double lastOffset_ = 0;
    QPointer<ActivityShareSheet> sheet_;
};

// One card preview: the card scaled by s = min(w / 1080, h / 1350), held to
// 0.1...1, at the top, centred; clipped to a rounded frame when `radius` > 0.
class ShareCardPreview : public QWidget {
    Q_OBJECT
public:
    using CardSource = std::function<LyricShareCard()>;
    ShareCardPreview(CardSource source, double radius, QWidget* parent = nullptr);
    void setOutline(const QColor& color, double width);
    double scale() const;
    int paintCount() const { return paints_; }
    Q_SIGNAL void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CardSource source_;
    double radius_ = 0;
    QColor outline_;
    double outlineWidth_ = 0;
    int paints_ = 0;
};

}  // namespace corvanel
