/*
 * Keeps one process-wide registry of functions that build views, and calls them on request. The
 * set methods fill a slot, replacing what it held; the make methods call the slot's function, or
 * fall back to makePlaceholder when it is empty. Registration therefore has to come before the
 * request, since a placeholder already handed out is not replaced later.
 */
#include "ui/kit/ViewFactories.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanel {
namespace {
struct Registry {
    QHash<int, ViewFactories::Maker> sections;
    ViewFactories::Maker playerArea;
    ViewFactories::Maker statusBarView;
    ViewFactories::Maker preferencesView;
    ViewFactories::ExplanationMaker explanationView;
};
// Built on first use, so registration doesn't depend on the order in which static objects are
// initialised.
Registry& registry() {
    static Registry r;
    return r;
}
}  // namespace

void ViewFactories::setSectionContent(LibrarySection section, Maker maker) {
    registry().sections.insert(int(section), std::move(maker));
}
void ViewFactories::setPlayerArea(Maker maker) { registry().playerArea = std::move(maker); }
void ViewFactories::setStatusBarView(Maker maker) { registry().statusBarView = std::move(maker); }
void ViewFactories::setPreferencesView(Maker maker) { registry().preferencesView = std::move(maker); }
void ViewFactories::setExplanationView(ExplanationMaker maker) { registry().explanationView = std::move(maker); }
// Widgets already built stay as they are; later requests get placeholders until something
// registers again.
void ViewFactories::reset() { registry() = Registry{}; }

QWidget* ViewFactories::makeSectionContent(LibrarySection section, const AppContext& context) {
    // A section with no entry yields an empty function, which tests false. The function is copied
    // out, so a maker that registers the same section again doesn't destroy itself while running.
    if (const auto maker = registry().sections.value(int(section)))
        return maker(context);
    return makePlaceholder(context, context.text(LibrarySections::titleKey(section)));
}

QWidget* ViewFactories::makePlayerArea(const AppContext& context) {
    if (registry().playerArea)
        return registry().playerArea(context);
    return makePlaceholder(context, QStringLiteral("Kavio"));
}

QWidget* ViewFactories::makeStatusBarView(const AppContext& context) {
    if (registry().statusBarView)
        return registry().statusBarView(context);
    return makePlaceholder(context, QStringLiteral("Kavio"));
}

QWidget* ViewFactories::makePreferencesView(const AppContext& context) {
    if (registry().preferencesView)
        return registry().preferencesView(context);
    return makePlaceholder(context, context.text(QStringLiteral("preferences.window.title")));
}

QWidget* ViewFactories::makeExplanationView(const AppContext& context, const ExplanationWindowRequest& request) {
    if (registry().explanationView)
        return registry().explanationView(context, request);
    return makePlaceholder(context, request.title);
}

QWidget* ViewFactories::makePlaceholder(const AppContext& context, const QString& title) {
    // Made without a parent, so the caller must give it one or delete it; the layout and label go
    // with it.
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("placeholder"));
    auto* layout = new QVBoxLayout(widget);
    auto* label = new QLabel(title, widget);
    // Titles can come from a request, so markup in them is shown literally instead of being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    // The colour is read from the context's theme once, when the placeholder is built.
    palette.setColor(QPalette::WindowText, AppContext::color(context.theme.secondaryTextHex));
    label->setPalette(palette);
    layout->addWidget(label);
    return widget;
}

}  // namespace corvanel
