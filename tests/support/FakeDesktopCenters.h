/*
 * Doubles for the desktop's media controls: one holds a handler and a flag for each remote
 * command, the other holds what was published as now playing. Code under test writes through the
 * overrides; a test then reads the public fields or calls send() to run a registered handler. The
 * arrays are indexed by the command's numeric value, so it must be below kRemoteCommandCount.
 */
#pragma once

#include "platform/desktop/NowPlayingInfoCenter.h"
#include "platform/desktop/RemoteCommandCenter.h"

#include <array>
#include <vector>

namespace corvanel::test {

// Remote commands the test sends itself, as a sound menu or a headset would.
class FakeRemoteCommandCenter final : public RemoteCommandCenter {
public:
    void setHandler(RemoteCommand c, Handler h) override { handlers[size_t(c)] = std::move(h); }
    bool hasHandler(RemoteCommand c) const override { return bool(handlers[size_t(c)]); }
    void setEnabled(RemoteCommand c, bool on) override { enabled[size_t(c)] = on; }
    bool isEnabled(RemoteCommand c) const override { return enabled[size_t(c)]; }
    void setLikeActive(bool active) override { likeActive = active; }
    bool isLikeActive() const override { return likeActive; }
    void setLikeTitles(const QString& t, const QString& s) override {
        likeTitle = t;
        likeShortTitle = s;
    }

    // Delivers a command as the desktop would: only with a target.
    RemoteCommandStatus send(RemoteCommand c, double value = 0, bool isNegative = false) {
        const auto& h = handlers[size_t(c)];
        // Only the presence of a handler decides here. The enabled flag is not consulted, so a
        // test checks it through isEnabled().
        return h ? h(RemoteCommandEvent{c, value, isNegative}) : RemoteCommandStatus::commandFailed;
    }

    std::array<Handler, kRemoteCommandCount> handlers{};
    // The braces zero the array, so a command reads as disabled until setEnabled() turns it on.
    std::array<bool, kRemoteCommandCount> enabled{};
    bool likeActive = false;
    QString likeTitle;
    QString likeShortTitle;
};

// Keeps the published entry and state, and every publication.
class FakeNowPlayingInfoCenter final : public NowPlayingInfoCenter {
public:
    std::optional<NowPlayingInfo> nowPlayingInfo() const override { return info; }
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& i) override {
        info = i;
        // A cleared entry is recorded too: publishing one entry and then nullopt leaves info empty
        // and two elements here.
        published.push_back(i);
    }
    NowPlayingPlaybackState playbackState() const override { return state; }
    void setPlaybackState(NowPlayingPlaybackState s) override { state = s; }

    std::optional<NowPlayingInfo> info;
    std::vector<std::optional<NowPlayingInfo>> published;
    NowPlayingPlaybackState state = NowPlayingPlaybackState::stopped;
};

}  // namespace corvanel::test
