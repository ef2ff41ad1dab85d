/*
 * Hosts one content widget made by a factory and replaces it when the identity key of the
 * application context changes. Signals from the localization, settings and context notifier lead
 * to checkIdentity, which compares keys and queues at most one rebuild; build then takes a new
 * context, sets the palette and calls the factory. The first build runs inside the constructor.
 */
#include "app/LocalizedRootView.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "ui/kit/ThemeTokens.h"

#include <QTimer>
#include <QVBoxLayout>

namespace corvanel {

LocalizedRootView::LocalizedRootView(ContentFactory factory, bool isResizable,
                                     LibrarySectionPresentation presentation, QWidget* parent)
    : QWidget(parent), factory_(std::move(factory)), isResizable_(isResizable), presentation_(presentation) {
    // The layout must exist before build(), which adds the content to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    presentation_.applyTo(this);
    build();
    auto recheck = [this] { checkIdentity(); };
    connect(&LocalizationManager::shared(), &LocalizationManager::currentLanguageChanged, this, recheck);
    SettingsManager& settings = SettingsManager::shared();
    connect(&settings, &SettingsManager::storedSelectedAppThemeIDChanged, this, recheck);
    connect(&settings, &SettingsManager::themeColorChanged, this, recheck);
    connect(&settings, &SettingsManager::objectWillChange, this, recheck);
    // The managers changed (the library became available): build afresh.
    connect(&AppContextNotifier::shared(), &AppContextNotifier::managersChanged, this, [this] {
        // An empty key makes the comparison fail although language and theme are unchanged. It
        // also works when a rebuild is already queued, since the queued step compares again.
        identityKey_.clear();
        checkIdentity();
    });
}

LocalizedRootView::~LocalizedRootView() = default;

void LocalizedRootView::applyThemePalette(QWidget* widget, const AppTheme& theme) {
    // Starts from the widget's present palette, so roles not set below keep their colours.
    QPalette palette = widget->palette();
    const QColor background = AppContext::color(theme.backgroundHex);
    const QColor surface = AppContext::color(theme.surfaceHex);
    const QColor text = AppContext::color(theme.primaryTextHex);
    const QColor secondary = AppContext::color(theme.secondaryTextHex);
    const QColor accent = AppContext::color(theme.accentHex);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, surface);
        palette.setColor(group, QPalette::AlternateBase, background);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, AppContext::color(theme.buttonFillHex));
        palette.setColor(group, QPalette::ButtonText, AppContext::color(theme.buttonTextHex));
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Highlight, accent);
        // Black or white, whichever reads better on the accent: mid-light
        // accents (the default green) are below half luminance yet white on
        // them reads at 2:1.
        palette.setColor(group, QPalette::HighlightedText,
                         contrastRatio(Qt::black, accent) >= contrastRatio(Qt::white, accent) ? Qt::black : Qt::white);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::ToolTipBase, surface);
        palette.setColor(group, QPalette::ToolTipText, text);
    }
    // Disabled controls get only dimmer text; their background roles are left alone.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    widget->setPalette(palette);
}

void LocalizedRootView::checkIdentity() {
    if (rebuildQueued_ || AppContext::currentIdentityKey() == identityKey_)
        return;
    // Deferred: the change may come from a control inside the content.
    rebuildQueued_ = true;
    // The key is compared again when the timer fires, so a change undone in the meantime costs no
    // rebuild. With this as context, nothing runs once the view is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before build(), so a change signalled during the build can queue another one.
        rebuildQueued_ = false;
        if (AppContext::currentIdentityKey() != identityKey_)
            build();
    });
}

void LocalizedRootView::build() {
    if (content_) {
        // Deletion waits for the event loop; hiding takes the old content off the screen and out
        // of the layout's space until then.
        content_->hide();
        content_->deleteLater();
    }
    context_ = AppContext::current().presentedAs(presentation_);
    // Recorded before the factory runs: if the factory itself causes a change, the next check sees
    // a different key.
    identityKey_ = AppContext::currentIdentityKey();
    applyThemePalette(this, context_.theme);
    // Without this a plain child widget would not paint the palette's window colour.
    setAutoFillBackground(true);
    content_ = factory_ ? factory_(context_) : nullptr;
    if (content_) {
        // A fixed vertical policy holds the content at its size hint's height; the width may still
        // vary.
        if (!isResizable_)
            content_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        layout()->addWidget(content_);
    }
    ++buildCount_;
    // Nobody can be connected yet during the constructor's build, so only replacements are
    // announced.
    if (buildCount_ > 1)
        Q_EMIT contentRebuilt();
}

}  // namespace corvanel
