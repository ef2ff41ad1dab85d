/*
 * Declares a view that pairs a web page with the feed found on it and a button to subscribe to
 * that feed. Instances come from make, as the constructor is private. The candidate store holds
 * the one current feed, and the label, the button and the token are derived from it.
 */
#pragma once

#include "ui/kit/AppContext.h"
#include "web/PodcastRSSComFeedDetection.h"
#include "web/WebDiscoveryPageKit.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace corvanel {

class PodcastSubscriptionModel;
class WebDiscoveryToolbar;
class WebPane;
struct WebPaneConfig;

// The podcast community site in a page, with the feed its page announces,
// a subscribe button for it, that feed's error and the toolbar. Main thread.
class PodcastRSSComDiscoveryView : public QWidget {
    Q_OBJECT
public:
    using MakePane = std::function<WebPane*(const WebPaneConfig&, QWidget*)>;
    using OnSubscribe = std::function<void(const QUrl&, const std::optional<QString>&)>;

    // Null when pages cannot be shown here. `makePane` empty: the library.
    static PodcastRSSComDiscoveryView* make(const AppContext& context, PodcastSubscriptionModel& model,
                                            OnSubscribe onSubscribe, MakePane makePane, QWidget* parent);
    ~PodcastRSSComDiscoveryView() override;

    WebPane* pane() const { return pane_; }
    // Setting a feed through this reference updates the bar as a page report would, by way of the
    // store's signal.
    PodcastRSSFeedCandidateStore& candidateStore() { return candidates_; }
    // The fully encoded address, or empty while no feed is detected.
    std::optional<QString> detectedFeedURLString() const;

    QLabel* errorRow() const { return errorRow_; }
    QWidget* detectedBlock() const { return detected_; }
    QLabel* feedLabel() const { return feedLabel_; }
    QPushButton* subscribeButton() const { return subscribeButton_; }
    WebDiscoveryToolbar* toolbar() const { return toolbar_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PodcastRSSComDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model, OnSubscribe onSubscribe,
                               MakePane makePane, QWidget* parent);
    void receive(const QString& handler, const QString& body, const QString& originHost);
    void refresh();

    AppContext context_;
    // Held by reference, so the model must outlive the view.
    PodcastSubscriptionModel& model_;
    // May be empty; a click on the button then does nothing.
    OnSubscribe onSubscribe_;
    PodcastRSSFeedCandidateStore candidates_;
    WebPane* pane_ = nullptr;
    QLabel* errorRow_ = nullptr;
    // This block and its children stay null if the page could not be opened.
    QWidget* detected_ = nullptr;
    QLabel* feedLabel_ = nullptr;
    QPushButton* subscribeButton_ = nullptr;
    WebDiscoveryToolbar* toolbar_ = nullptr;
};

}  // namespace corvanel
