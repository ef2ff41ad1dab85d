/*
 * Pins the exact output of stableHashKey for three inputs, so that keys already stored still
 * match.
 */
#include "platform/text/StableHashKey.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(StableHashKey, NamesStayAsStored) {
    EXPECT_EQ(stableHashKey(QString()), u"b5y91sr433b7");
    EXPECT_EQ(stableHashKey(QStringLiteral("abc")), u"3fefj93c8lq0t");
    EXPECT_EQ(stableHashKey(QStringLiteral("é")), u"2c1nfk6ff606j");
}

}  // namespace
}  // namespace corvanel
