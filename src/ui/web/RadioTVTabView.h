#pragma once

#include "ui/kit/AppContext.h"
#include "web/RadioTVNavigationDecider.h"
#include "web/RadioTVPlaybackController.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvanel {

class WebDiscoveryToolbar;
class WebPane;
struct WebPaneConfig;

// The "Radio & TV" section: after a one-time notice, the station directory's
// site in a page of its own persistent profile. Stations its pages post to
// "kavioPlayback" become the player's queue; links off the site go to the
// default browser. Main thread.
class RadioTVTabView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kProfileName = "4B0E4C2A-0F2E-4C8B-9A9E-2C6C5B7D1A30";
    using MakePane = std::function<WebPane*(const WebPaneConfig&, QWidget*)>;

    struct Dependencies {
        RadioTVPlaybackController::StartQueue startQueue;    // empty: the shell's queue starter
        RadioTVPlaybackController::LoadArtwork loadArtwork;  // empty: remote artwork over the app's session
        RadioTVPlaybackController::CurrentTrack currentTrack;  // empty: the player's
        RadioTVPlaybackController::RepublishCurrentTrack republish;  // empty: the player's
        MakePane makePane;  // empty: the web pages' library
    };

    // How the shell plays a list of tracks as the new queue (the same way as
    // media opened from outside); views made without their own starter use it.
    static void setQueueStarter(RadioTVPlaybackController::StartQueue starter);

    explicit RadioTVTabView(const AppContext& context, QWidget* parent = nullptr);
    RadioTVTabView(const AppContext& context, Dependencies dependencies, QWidget* parent = nullptr);
    ~RadioTVTabView() override;

    void acceptNotice();
    void restoreBrowserIfAccepted();
    void makeBrowser();
    void play(const RadioTVStation& station);

    // The page's setup (tests read the rules from it).
    WebPaneConfig paneConfig();
    WebPane* pane() const { return pane_; }
    RadioTVPlaybackController& playback() { return *playback_; }
    QPushButton* agreeButton() const { return agree_; }
    // Shown instead of the notice and the page when there is nothing to
    // browse: no directory set up, or pages cannot be shown here.
    QLabel* unavailableNote() const { return unavailable_; }
    WebDiscoveryToolbar* toolbar() const { return toolbar_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool acceptNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame);
    void receive(const QString& handler, const QString& body, const QString& originHost);
    void refreshToolbar();
    void showNote(const QString& key);

    AppContext context_;
    Dependencies dependencies_;
    std::unique_ptr<RadioTVPlaybackController> playback_;
    ExternalOpenThrottle openThrottle_;
    QStackedWidget* stack_ = nullptr;
    QWidget* notice_ = nullptr;
    QPushButton* agree_ = nullptr;
    QWidget* browserArea_ = nullptr;
    QLabel* unavailable_ = nullptr;
    WebDiscoveryToolbar* toolbar_ = nullptr;
    WebPane* pane_ = nullptr;
};

}  // namespace corvanel
