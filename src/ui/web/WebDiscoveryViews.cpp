#include "ui/web/WebDiscoveryViews.h"

#include "app/ViewFactories.h"
#include "ui/player/PodcastDiscoverySection.h"
#include "ui/web/PodcastApplePodcastsDiscoveryView.h"
#include "ui/web/PodcastRSSComDiscoveryView.h"
#include "ui/web/RadioTVTabView.h"
#include "ui/web/WebPaneLibrary.h"

#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvanel {
namespace {

// Builds its screen the first time it is shown, so that a page starts only
// when the user picks its source.
class DeferredPane final : public QWidget {
public:
    DeferredPane(std::function<QWidget*(QWidget*)> make, QWidget* parent) : QWidget(parent), make_(std::move(make)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!make_)
            return;
        const auto make = std::move(make_);
        make_ = nullptr;
        if (QWidget* content = make(this))
            layout()->addWidget(content);
    }

private:
    std::function<QWidget*(QWidget*)> make_;
};

}  // namespace

void registerWebDiscoveryViews() {
    ViewFactories::setSectionContent(LibrarySection::radioTV, [](const AppContext& context) -> QWidget* {
        return new RadioTVTabView(context);
    });
    PodcastDiscoverySection::setPaneMaker([](PodcastDiscoverySource source, PodcastSubscriptionModel& model,
                                             PodcastDiscoverySection::SubscribeFromPage subscribe,
                                             QWidget* parent) -> QWidget* {
        // Without the library (or as root with the sandbox on) the section
        // shows its note in place of the pane.
        if (source == PodcastDiscoverySource::link ||
            WebPaneLibrary::availability() != WebPaneLibrary::Availability::available)
            return nullptr;
        const AppContext context = AppContext::current();
        QPointer<PodcastSubscriptionModel> modelPointer(&model);
        return new DeferredPane(
            [source, modelPointer, subscribe = std::move(subscribe), context](QWidget* host) -> QWidget* {
                if (!modelPointer)
                    return nullptr;
                if (source == PodcastDiscoverySource::applePodcasts)
                    return PodcastApplePodcastsDiscoveryView::make(context, *modelPointer, subscribe, {}, host);
                return PodcastRSSComDiscoveryView::make(context, *modelPointer, subscribe, {}, host);
            },
            parent);
    });
}

}  // namespace corvanel
