/*
 * Checks that track details carrying no information are dropped: a title of three spaces, a zero
 * or negative year, and a zero or infinite duration must all read as absent.
 */
#include "ai/LearningExplanationInput.h"

#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(LearningExplanationInput, TrackInfoNormalisation) {
    const LearningExplanationTrackInfo blank{u"   "_s, {}, {}, {}, 0, 0.0, false, false};
    EXPECT_FALSE(blank.title || blank.year || blank.duration);
    const double inf = std::numeric_limits<double>::infinity();
    const LearningExplanationTrackInfo infinite{u"x"_s, {}, {}, {}, -5, inf, false, false};
    EXPECT_FALSE(infinite.duration || infinite.year);
}

}  // namespace
}  // namespace corvanel
