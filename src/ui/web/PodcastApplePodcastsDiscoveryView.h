#pragma once

#include "ui/web/PodcastWebDiscoveryView.h"
#include "web/PodcastApplePodcastsPageState.h"
#include "web/PodcastFeedAvailabilityProbe.h"
#include "web/WebDiscoveryPageKit.h"

#include <memory>
#include <optional>

class QToolButton;

namespace corvanel {

// The podcast directory in a page, with the add-to-library bar: the error of
// this page, the add button (or the no-public-feed note) and the toolbar
// with the storefront menu. Main thread.
class PodcastApplePodcastsDiscoveryView : public PodcastWebDiscoveryView {
    Q_OBJECT
public:
    // What the bottom bar shows for a state.
    struct Bar {
        bool subscriptionRow = false;  // the add button
        bool unavailableNote = false;
        bool addEnabled = false;
        bool addShowsLoading = false;
        bool operator==(const Bar&) const = default;
    };
    static Bar bar(const PodcastFeedAvailability& probe, bool hasCandidate, bool isLoading, bool isSubscribing);

    struct Dependencies {
        MakePane makePane;  // empty: the web pages' library
        PodcastFeedAvailabilityProbe::ResolveFeed resolveFeed;  // empty: the resolver over the app's session
        QString appLanguage;  // empty: the interface language in force
        QStringList preferredLanguages;  // for "auto"
    };

    // Null when pages cannot be shown here.
    static PodcastApplePodcastsDiscoveryView* make(const AppContext& context, PodcastSubscriptionModel& model,
                                                   OnSubscribe onSubscribe, Dependencies dependencies,
                                                   QWidget* parent);
    ~PodcastApplePodcastsDiscoveryView() override;

    PodcastApplePodcastsPageStateStore& store() { return *store_; }
    PodcastFeedAvailabilityProbe& probe() { return *probe_; }
    std::optional<QString> pageToken() const;
    void syncPageState(const std::optional<QUrl>& url);

    QLabel* unavailableRow() const { return unavailableRow_; }
    QPushButton* addButton() const { return addButton_; }
    QToolButton* storefrontMenu() const { return storefronts_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PodcastApplePodcastsDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model,
                                      OnSubscribe onSubscribe, Dependencies dependencies, QWidget* parent);
    bool acceptNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame);
    void receive(const QString& handler, const QString& body, const QString& originHost) override;
    void pageChanged() override;
    void navigated(PodcastSubscriptionNavigationBehavior behavior);
    void refreshAvailability();
    void subscribe();
    void refresh();

    Dependencies dependencies_;
    std::unique_ptr<PodcastApplePodcastsPageStateStore> store_;
    std::unique_ptr<PodcastFeedAvailabilityProbe> probe_;
    QUrl lastURL_;
    std::optional<QString> checkedToken_;
    QLabel* unavailableRow_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QToolButton* storefronts_ = nullptr;
};

}  // namespace corvanel
