#pragma once

#include "ui/kit/AppContext.h"
#include "web/PodcastApplePodcastsPageState.h"
#include "web/PodcastFeedAvailabilityProbe.h"
#include "web/WebDiscoveryPageKit.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvanel {

class PodcastSubscriptionModel;
class WebDiscoveryToolbar;
class WebPane;
struct WebPaneConfig;

// The podcast directory in a page, with the add-to-library bar: the error of
// this page, the add button (or the no-public-feed note) and the toolbar
// with the storefront menu. Main thread.
class PodcastApplePodcastsDiscoveryView : public QWidget {
    Q_OBJECT
public:
    using MakePane = std::function<WebPane*(const WebPaneConfig&, QWidget*)>;
    using OnSubscribe = std::function<void(const QUrl&, const std::optional<QString>&)>;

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

    WebPane* pane() const { return pane_; }
    PodcastApplePodcastsPageStateStore& store() { return *store_; }
    PodcastFeedAvailabilityProbe& probe() { return *probe_; }
    std::optional<QString> pageToken() const;
    void syncPageState(const std::optional<QUrl>& url);

    QLabel* errorRow() const { return errorRow_; }
    QLabel* unavailableRow() const { return unavailableRow_; }
    QPushButton* addButton() const { return addButton_; }
    QToolButton* storefrontMenu() const { return storefronts_; }
    WebDiscoveryToolbar* toolbar() const { return toolbar_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PodcastApplePodcastsDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model,
                                      OnSubscribe onSubscribe, Dependencies dependencies, QWidget* parent);
    bool acceptNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame);
    void receive(const QString& handler, const QString& body, const QString& originHost);
    void paneChanged();
    void navigated(PodcastSubscriptionNavigationBehavior behavior);
    void refreshAvailability();
    void subscribe();
    void refresh();

    AppContext context_;
    PodcastSubscriptionModel& model_;
    OnSubscribe onSubscribe_;
    Dependencies dependencies_;
    std::unique_ptr<PodcastApplePodcastsPageStateStore> store_;
    std::unique_ptr<PodcastFeedAvailabilityProbe> probe_;
    WebPane* pane_ = nullptr;
    QUrl lastURL_;
    std::optional<QString> checkedToken_;
    QLabel* errorRow_ = nullptr;
    QLabel* unavailableRow_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QToolButton* storefronts_ = nullptr;
    WebDiscoveryToolbar* toolbar_ = nullptr;
};

}  // namespace corvanel
