#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace corvanel {

class HttpSession;
class LyricsProviderProtocol;
class MusixMatchProvider;
class UserDefaults;

// Where the online lyrics services live and what the Musixmatch desktop API
// expects of a client. Each value can be overridden in the user defaults
// under its key; an absent or unreadable value reads as the default.
struct LyricsProviderSettings {
    static constexpr const char* kLRCLIBBaseURLKey = "lyricsLRCLIBBaseURL";
    static constexpr const char* kGDStudioBaseURLKey = "lyricsGDStudioBaseURL";
    static constexpr const char* kMusixmatchBaseURLKey = "lyricsMusixmatchBaseURL";
    static constexpr const char* kMusixmatchAppIDKey = "lyricsMusixmatchAppID";
    static constexpr const char* kMusixmatchCookieKey = "lyricsMusixmatchCookie";
    static constexpr const char* kMusixmatchTokenLifetimeKey = "lyricsMusixmatchTokenLifetime";

    // "/get" and "/search" are appended.
    QString lrclibBaseURL = QStringLiteral("https://lrclib.net/api");
    QString gdStudioBaseURL = QStringLiteral("https://music-api.gdstudio.xyz/api.php");
    // Method names are appended directly, so it ends with "/".
    QString musixmatchBaseURL = QStringLiteral("https://apic-desktop.musixmatch.com/ws/1.1/");
    QString musixmatchAppID = QStringLiteral("web-desktop-app-v1.0");
    QString musixmatchCookie = QStringLiteral("TBHVAZZTYM=5; GIALSC=5;");
    double musixmatchTokenLifetime = 3600;  // seconds; must be finite and > 0

    static LyricsProviderSettings load(const UserDefaults& defaults);
    // The process-wide user defaults.
    static LyricsProviderSettings load();

    // The lyrics manager's own list: GD Studio ("GDStudio", sources "netease",
    // "kuwo", "tencent"), then LRCLIB ("LRCLIB"). Null `session` means the
    // shared one.
    std::vector<std::unique_ptr<LyricsProviderProtocol>> makeDefaultProviders(HttpSession* session = nullptr) const;
    // The optional third provider ("MusixMatch").
    std::unique_ptr<MusixMatchProvider> makeMusixMatchProvider(HttpSession* session = nullptr) const;
};

}  // namespace corvanel
