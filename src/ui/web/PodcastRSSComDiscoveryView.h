#pragma once

#include "ui/web/PodcastWebDiscoveryView.h"
#include "web/PodcastRSSComFeedDetection.h"
#include "web/WebDiscoveryPageKit.h"

#include <optional>

namespace corvanel {

// The podcast community site in a page, with the feed its page announces,
// a subscribe button for it, that feed's error and the toolbar. Main thread.
class PodcastRSSComDiscoveryView : public PodcastWebDiscoveryView {
    Q_OBJECT
public:
    // Null when pages cannot be shown here. `makePane` empty: the library.
    static PodcastRSSComDiscoveryView* make(const AppContext& context, PodcastSubscriptionModel& model,
                                            OnSubscribe onSubscribe, MakePane makePane, QWidget* parent);
    ~PodcastRSSComDiscoveryView() override;

    PodcastRSSFeedCandidateStore& candidateStore() { return candidates_; }
    std::optional<QString> detectedFeedURLString() const;

    QWidget* detectedBlock() const { return detected_; }
    QLabel* feedLabel() const { return feedLabel_; }
    QPushButton* subscribeButton() const { return subscribeButton_; }

private:
    PodcastRSSComDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model, OnSubscribe onSubscribe,
                               MakePane makePane, QWidget* parent);
    void receive(const QString& handler, const QString& body, const QString& originHost) override;
    void pageChanged() override { refresh(); }
    void refresh();

    PodcastRSSFeedCandidateStore candidates_;
    QWidget* detected_ = nullptr;
    QLabel* feedLabel_ = nullptr;
    QPushButton* subscribeButton_ = nullptr;
};

}  // namespace corvanel
