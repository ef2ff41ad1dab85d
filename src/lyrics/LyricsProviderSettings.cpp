/*
 * Reads service addresses and Musixmatch client values from the user defaults and builds providers
 * from them. The settings are a snapshot: a later change in the defaults takes effect only through
 * a new load and newly made providers, which the caller owns.
 */
#include "lyrics/LyricsProviderSettings.h"

#include "lyrics/GDStudioProvider.h"
#include "lyrics/LRCLIBProvider.h"
#include "lyrics/MusixMatchProvider.h"
#include "platform/defaults/UserDefaults.h"

namespace corvanel {

LyricsProviderSettings LyricsProviderSettings::load(const UserDefaults& defaults) {
    LyricsProviderSettings s;
    // The field is both fallback and target, so a key without a value leaves the built-in one in
    // place.
    const auto text = [&defaults](const char* key, QString& field) {
        field = defaults.stringValue(QString::fromLatin1(key), field);
    };
    text(kLRCLIBBaseURLKey, s.lrclibBaseURL);
    text(kGDStudioBaseURLKey, s.gdStudioBaseURL);
    text(kMusixmatchBaseURLKey, s.musixmatchBaseURL);
    text(kMusixmatchAppIDKey, s.musixmatchAppID);
    text(kMusixmatchCookieKey, s.musixmatchCookie);
    // A stored zero or negative lifetime is ignored and 3600 stays.
    if (const auto lifetime = defaults.doubleValue(QString::fromLatin1(kMusixmatchTokenLifetimeKey));
        lifetime && *lifetime > 0)
        s.musixmatchTokenLifetime = *lifetime;
    return s;
}

LyricsProviderSettings LyricsProviderSettings::load() { return load(UserDefaults::standard()); }

std::vector<std::unique_ptr<LyricsProviderProtocol>> LyricsProviderSettings::makeDefaultProviders(
    HttpSession* session) const {
    // The order matters: LyricsOnlineSearch asks providers in list order, so a valid GDStudio
    // answer keeps LRCLIB from being asked.
    std::vector<std::unique_ptr<LyricsProviderProtocol>> providers;
    providers.push_back(std::make_unique<GDStudioProvider>(
        QStringLiteral("GDStudio"), gdStudioBaseURL,
        QStringList{QStringLiteral("netease"), QStringLiteral("kuwo"), QStringLiteral("tencent")}, session));
    providers.push_back(std::make_unique<LRCLIBProvider>(QStringLiteral("LRCLIB"), lrclibBaseURL, session));
    return providers;
}

// Not part of makeDefaultProviders; a caller that wants this provider adds it itself.
std::unique_ptr<MusixMatchProvider> LyricsProviderSettings::makeMusixMatchProvider(HttpSession* session) const {
    MusixMatchProvider::Configuration c;
    c.name = QStringLiteral("MusixMatch");
    c.baseURL = musixmatchBaseURL;
    c.appID = musixmatchAppID;
    c.cookie = musixmatchCookie;
    c.tokenCacheDuration = musixmatchTokenLifetime;
    return std::make_unique<MusixMatchProvider>(std::move(c), session);
}

}  // namespace corvanel
