#pragma once

#include "ui/kit/AppContext.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanel {

class ButtonSpinner;
class PodcastSubscriptionModel;
class WebDiscoveryToolbar;
class WebPane;
struct WebPaneConfig;

// What the two podcast directory screens share: the page above a bar that
// starts with the subscription's error and ends with the toolbar, the
// subscription model, and leaving the screen cancelling the subscription.
// Main thread.
class PodcastWebDiscoveryView : public QWidget {
    Q_OBJECT
public:
    using MakePane = std::function<WebPane*(const WebPaneConfig&, QWidget*)>;
    using OnSubscribe = std::function<void(const QUrl&, const std::optional<QString>&)>;

    ~PodcastWebDiscoveryView() override;

    WebPane* pane() const { return pane_; }
    // The error message; shown with the warning symbol before it.
    QLabel* errorRow() const { return errorRow_; }
    QLabel* errorSymbol() const { return errorSymbol_; }
    WebDiscoveryToolbar* toolbar() const { return toolbar_; }
    // Whether the subscribe button shows the spinner (while subscribing).
    bool isShowingSpinner() const;

protected:
    PodcastWebDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model, OnSubscribe onSubscribe,
                            QWidget* parent);

    // `view`, or null (and `view` deleted) when it has no page.
    template <class View>
    static View* keptIfOpened(View* view) {
        if (view->pane())
            return view;
        delete view;
        return nullptr;
    }

    // Opens the page (`makePane` empty: the library's), its messages going
    // to receive() and its changes to pageChanged(), and below it the bar
    // with the error row. False when there is no page.
    bool openPage(MakePane makePane, WebPaneConfig config);
    // Deletes the page; a screen does so first thing in its destructor, as
    // the page's callbacks reach into the screen.
    void closePage();
    // The screen's own rows go here, between the error row and the toolbar.
    QVBoxLayout* barLayout() const { return barLayout_; }
    // Ends the bar with the toolbar, which steers the page.
    WebDiscoveryToolbar* closeBar();
    // The subscribe button, its look shared by both screens (one per screen).
    QPushButton* makeSubscribeButton(const QString& objectName, QWidget* parent);
    // The small spinner in place of the subscribe button's symbol.
    void showSpinner(bool spinning);
    void setSecondaryText(QLabel* label) const;
    // The error row and the toolbar for the subscription of `token`.
    void refreshSubscriptionState(const std::optional<QString>& token);

    virtual void receive(const QString& handler, const QString& body, const QString& originHost) = 0;
    virtual void pageChanged() = 0;
    void hideEvent(QHideEvent* event) override;

    AppContext context_;
    PodcastSubscriptionModel& model_;
    OnSubscribe onSubscribe_;

private:
    WebPane* pane_ = nullptr;
    QWidget* bar_ = nullptr;
    QVBoxLayout* barLayout_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* errorSymbol_ = nullptr;
    QLabel* errorRow_ = nullptr;
    WebDiscoveryToolbar* toolbar_ = nullptr;
    ButtonSpinner* spinner_ = nullptr;
};

}  // namespace corvanel
