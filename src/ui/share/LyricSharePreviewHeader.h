#pragma once

#include "ui/kit/FrameTicker.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/share/LyricShareTemplate.h"

#include <QList>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace corvanel {

class LyricShareCardSource;
class ShareCardPreview;

// The share sheet's header: expanded, the chosen template's preview, the
// carousel of all twelve templates (a click picks one) and the template's
// title and caption; collapsed, a small preview that expands it when pressed.
// Scrolling the lines down collapses it. Main thread.
class LyricSharePreviewHeader : public QWidget {
    Q_OBJECT
public:
    // `cards` draws every preview and outlives the header.
    LyricSharePreviewHeader(const ThemeTokens& tokens, const LyricShareCardSource& cards, QWidget* parent = nullptr);

    LyricShareTemplate selectedTemplate() const { return template_; }
    void setSelectedTemplate(LyricShareTemplate t);
    bool isCollapsed() const { return collapsed_; }
    // The line list's content offset moved (drives the collapse).
    void contentOffsetChanged(double oldOffset, double newOffset);
    void expand();

    // Main, collapsed, then the twelve thumbnails.
    QList<ShareCardPreview*> previews() const;
    // The cards changed: every preview draws again.
    void updatePreviews();

private:
    void buildExpanded(const ThemeTokens& t);
    void buildCollapsed(const ThemeTokens& t);
    void refreshTemplate();
    // Runs the height from `from` to `to`.
    void animateHeight(int from, int to);

    ThemeTokens tokens_;
    const LyricShareCardSource& cards_;
    LyricShareTemplate template_ = LyricShareTemplate::posterClassic;
    bool collapsed_ = false;
    QStackedWidget* pages_ = nullptr;
    ShareCardPreview* mainPreview_ = nullptr;
    ShareCardPreview* collapsedPreview_ = nullptr;
    QList<ShareCardPreview*> thumbnails_;
    QList<QLabel*> thumbnailTitles_;
    QLabel* pillTitle_ = nullptr;
    QLabel* pillCaption_ = nullptr;
    QLabel* collapsedTitle_ = nullptr;
    QLabel* collapsedCaption_ = nullptr;
    FrameAnimation collapse_{this};
};

}  // namespace corvanel
