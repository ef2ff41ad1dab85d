/*
 * Checks that a library section without a registered factory yields a placeholder widget and that
 * registering one replaces it.
 */
#include "ui/kit/AppContext.h"
#include "ui/kit/ViewFactories.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace corvanel {
namespace {

using LS = LibrarySection;

TEST(ViewFactories, PlaceholdersUntilAnAreaRegistersItsView) {
    ViewFactories::reset();
    const AppContext context = AppContext::current(false);
    std::unique_ptr<QWidget> placeholder(ViewFactories::makeSectionContent(LS::queue, context));
    EXPECT_EQ(placeholder->objectName(), QStringLiteral("placeholder"));
    ViewFactories::setSectionContent(LS::queue, [](const AppContext&) {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("queueView"));
        return w;
    });
    std::unique_ptr<QWidget> view(ViewFactories::makeSectionContent(LS::queue, context));
    EXPECT_EQ(view->objectName(), QStringLiteral("queueView"));
    // Registrations are static and outlive the test, so the queue factory is removed here before
    // another test can see it.
    ViewFactories::reset();
}

}  // namespace
}  // namespace corvanel
