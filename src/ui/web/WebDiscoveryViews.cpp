/*
 * Plugs the web screens into the rest of the interface by registering two makers, one for the
 * radio section and one for the podcast sources. Registering builds no widget; that happens when a
 * maker is called. For a podcast source the maker returns a note if web pages are not available,
 * or else a placeholder that builds the real screen on its first show event.
 */
#include "ui/web/WebDiscoveryViews.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/PodcastDiscoverySection.h"
#include "ui/web/PodcastApplePodcastsDiscoveryView.h"
#include "ui/web/PodcastRSSComDiscoveryView.h"
#include "ui/web/RadioTVTabView.h"
#include "ui/web/WebPaneLibrary.h"

#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>
#include <tuple>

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
        // The maker is moved out and the member cleared before the call, so a show event that
        // arrives while the screen is being built finds nothing to do. The explicit null is needed
        // because a moved-from std::function is not guaranteed to be empty. It also means a single
        // try: if the maker returns null, the pane stays empty.
        const auto make = std::move(make_);
        make_ = nullptr;
        if (QWidget* content = make(this))
            layout()->addWidget(content);
    }

private:
    std::function<QWidget*(QWidget*)> make_;
};

// Stands where a directory's page cannot be shown: which directory, why
// not, and that a feed's address still works.
QWidget* makeUnavailableNote(const AppContext& context, PodcastDiscoverySource source, QWidget* parent) {
    auto* note = new QWidget(parent);
    note->setObjectName(QStringLiteral("webPaneNote"));
    auto* layout = new QVBoxLayout(note);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);
    // With the same stretch after the labels, this centres them vertically.
    layout->addStretch(1);
    // Anything but Apple Podcasts gets the RSS.com title. That is enough here, as the caller has
    // already turned away the link source.
    const QString title = context.text(source == PodcastDiscoverySource::applePodcasts
                                           ? QStringLiteral("ios.podcast.discoverApplePodcasts")
                                           : QStringLiteral("ios.podcast.discoverRSSCom"));
    // Object name, text, font, and whether the label takes the secondary colour; the title keeps
    // the default one.
    const std::tuple<const char*, QString, QFont, bool> lines[] = {
        {"webPaneNoteTitle", title, ThemeTokens::systemFont(15, QFont::DemiBold), false},
        {"webPaneNoteReason", context.text(WebPaneLibrary::noteKey()), ThemeTokens::systemFont(12.25), true},
        {"webPaneNoteHint", context.text(QStringLiteral("ios.web.podcastLinkHint")), ThemeTokens::systemFont(12.25),
         true},
    };
    for (const auto& [name, text, font, secondary] : lines) {
        auto* label = new QLabel(text, note);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(font);
        if (secondary) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, AppContext::color(context.theme.secondaryTextHex));
            label->setPalette(palette);
        }
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return note;
}

}  // namespace

void registerWebDiscoveryViews() {
    ViewFactories::setSectionContent(LibrarySection::radioTV, [](const AppContext& context) -> QWidget* {
        // Made without a parent, so whoever calls the maker has to take ownership.
        return new RadioTVTabView(context);
    });
    PodcastDiscoverySection::setPaneMaker([](PodcastDiscoverySource source, PodcastSubscriptionModel& model,
                                             PodcastDiscoverySection::SubscribeFromPage subscribe,
                                             QWidget* parent) -> QWidget* {
        // A typed address needs no page, so there is no pane for it.
        if (source == PodcastDiscoverySource::link)
            return nullptr;
        const AppContext context = AppContext::current();
        // Without the library, or as root with the sandbox on, a note says why.
        if (WebPaneLibrary::availability() != WebPaneLibrary::Availability::available)
            return makeUnavailableNote(context, source, parent);
        // The screen is built later, on the first show, and the model may be gone by then. The
        // guarded pointer lets the maker notice that and return null, while the context and the
        // subscribe callback are kept as copies.
        QPointer<PodcastSubscriptionModel> modelPointer(&model);
        return new DeferredPane(
            [source, modelPointer, subscribe = std::move(subscribe), context](QWidget* host) -> QWidget* {
                if (!modelPointer)
                    return nullptr;
                // The host is the DeferredPane itself, handed on as the last argument to either
                // screen.
                if (source == PodcastDiscoverySource::applePodcasts)
                    return PodcastApplePodcastsDiscoveryView::make(context, *modelPointer, subscribe, {}, host);
                return PodcastRSSComDiscoveryView::make(context, *modelPointer, subscribe, {}, host);
            },
            parent);
    });
}

}  // namespace corvanel
