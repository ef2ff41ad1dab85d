/*
 * Pins the text that diagnosticName() returns for each playback command source, so that a change
 * to a name shows up as a failed row.
 */
#include "player/PlaybackCommandSource.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

TEST(PlaybackCommandSource, EachSourceHasItsDiagnosticName) {
    struct Row {
        PlaybackCommandSource source;
        const char* name;
    };
    // The last row casts a number that none of the other rows stands for. It has to come out as
    // "system", the same text as the real system source.
    const Row rows[] = {
        {PlaybackCommandSource::playerUI, "player.ui"},
        {PlaybackCommandSource::miniPlayer, "mini.player"},
        {PlaybackCommandSource::learning, "learning"},
        {PlaybackCommandSource::videoFullscreen, "video.fullscreen"},
        {PlaybackCommandSource::widget, "widget"},
        {PlaybackCommandSource::nowPlaying, "now.playing"},
        {PlaybackCommandSource::startup, "startup"},
        {PlaybackCommandSource::system, "system"},
        {PlaybackCommandSource(99), "system"},  // an unknown value read back from outside
    };
    for (const Row& r : rows)
        EXPECT_EQ(diagnosticName(r.source), QString::fromLatin1(r.name)) << r.name;
}

}  // namespace
}  // namespace corvanel::test
