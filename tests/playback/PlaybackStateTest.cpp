/*
 * Checks how PlaybackState and AudioError behave as values, and which volume range reaches a
 * backend. An error state is compared with its error, so two of them differ when either the case
 * or the text differs. An error also has two written forms: the state's diagnostic name, which
 * leaves the text out, and the description, which quotes it. The last test sends volumes through
 * the service interface and reads back what the fake backend received.
 */
#include "playback/PlaybackState.h"
#include "support/FakePlaybackBackend.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;

namespace {

TEST(PlaybackStateTest, ErrorStatesCompareTheirErrors) {
    EXPECT_NE(PlaybackState::error(AudioError::loadFailed(QStringLiteral("a"))),
              PlaybackState::error(AudioError::loadFailed(QStringLiteral("b"))));
    EXPECT_EQ(PlaybackState::error(AudioError::loadFailed(QStringLiteral("a"))),
              PlaybackState::error(AudioError::loadFailed(QStringLiteral("a"))));
    EXPECT_EQ(PlaybackState::error(AudioError::fileNotFound()), PlaybackState::error(AudioError::fileNotFound()));
    // Both texts are empty here, so only the case can tell the two apart; comparing texts alone
    // would call them equal.
    EXPECT_NE(PlaybackState::error(AudioError::loadFailed(QString())),
              PlaybackState::error(AudioError::audioFileError(QString())));
    EXPECT_NE(PlaybackState::error(AudioError::fileNotFound()), PlaybackState::idle());
    EXPECT_NE(PlaybackState::stopped(), PlaybackState::idle());
    EXPECT_EQ(PlaybackState(), PlaybackState::idle());
}

TEST(PlaybackStateTest, DiagnosticNamesNeverCarryTheErrorText) {
    // Two rows carry a message, one with a file path in it, and the expected name is still just
    // "error." and the case.
    const std::vector<std::pair<PlaybackState, const char*>> cases = {
        {PlaybackState::idle(), "idle"},
        {PlaybackState::loading(), "loading"},
        {PlaybackState::playing(), "playing"},
        {PlaybackState::paused(), "paused"},
        {PlaybackState::stopped(), "stopped"},
        {PlaybackState::error(AudioError::loadFailed(QStringLiteral("No file loaded"))), "error.loadFailed"},
        {PlaybackState::error(AudioError::audioFileError(QStringLiteral("/home/a/b.mp3 ended early"))),
         "error.audioFileError"},
        {PlaybackState::error(AudioError::fileNotFound()), "error.fileNotFound"},
        {PlaybackState::error(AudioError::unsupportedFormat()), "error.unsupportedFormat"},
        {PlaybackState::error(AudioError::decodeFailed()), "error.decodeFailed"},
        {PlaybackState::error(AudioError::invalidURL()), "error.invalidURL"},
        {PlaybackState::error(AudioError::engineNotRunning()), "error.engineNotRunning"},
    };
    for (const auto& [state, name] : cases)
        EXPECT_EQ(state.diagnosticName(), QString::fromLatin1(name));
    EXPECT_TRUE(PlaybackState::playing().isPlaying());
    EXPECT_FALSE(PlaybackState::error(AudioError::decodeFailed()).isPlaying());
}

TEST(PlaybackStateTest, ErrorDescriptionIsTheCaseWithItsQuotedText) {
    EXPECT_EQ(AudioError::loadFailed(QStringLiteral("No file loaded")).description(),
              QStringLiteral("loadFailed(\"No file loaded\")"));
    // A quote inside the text gets a backslash, so the outer quotes still mark where the text
    // ends.
    EXPECT_EQ(AudioError::audioFileError(QStringLiteral("say \"hi\"")).description(),
              QStringLiteral("audioFileError(\"say \\\"hi\\\"\")"));
    EXPECT_EQ(AudioError::engineNotRunning().description(), QStringLiteral("engineNotRunning"));
    EXPECT_TRUE(AudioError::fileNotFound().text().isEmpty());
}

TEST(PlaybackStateTest, BackendsLimitTheVolumeToZeroToOne) {
    test::FakePlaybackBackend backend;
    PlaybackBackendService& service = backend;
    EXPECT_EQ(service.duration(), 0);
    service.setVolume(1.5f);
    EXPECT_EQ(backend.volume, 1.0f);
    service.setVolume(-0.2f);
    EXPECT_EQ(backend.volume, 0.0f);
    service.setVolume(0.4f);
    EXPECT_EQ(backend.volume, 0.4f);
    // NaN changes nothing: 0.4 is left from the call before, so the order of these calls matters.
    // Infinity, in contrast, is limited to 1 like any other value above the range.
    service.setVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(backend.volume, 0.4f);
    service.setVolume(std::numeric_limits<float>::infinity());
    EXPECT_EQ(backend.volume, 1.0f);
}

}  // namespace
