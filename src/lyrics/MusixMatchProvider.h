#pragma once

#include "lyrics/LyricsProviderProtocol.h"
#include "lyrics/LyricsProviderSupport.h"
#include "platform/text/JsonDecoding.h"

#include <QUrl>
#include <optional>

namespace corvanel {

class HttpSession;
struct HttpReply;

// Synced lyrics from the Musixmatch desktop API: a user token ("token.get",
// kept for `tokenCacheDuration`), the track ("macro.search"), then its
// subtitle ("track.subtitle.get", else "macro.subtitles.get"). Main thread
// only. The token travels in request URLs, so no URL is ever logged.
class MusixMatchProvider : public LyricsProviderProtocol {
public:
    static constexpr double kRequestTimeout = 10;

    struct Configuration {
        QString name;
        QString baseURL;  // method names are appended directly: ends with "/"
        QString appID;
        QString cookie;   // sent as the "cookie" header
        double tokenCacheDuration = 3600;  // seconds
    };

    explicit MusixMatchProvider(Configuration configuration, HttpSession* session = nullptr);

    QString name() const override { return config_.name; }
    const Configuration& configuration() const { return config_; }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }

    // The token cache. The expiry is a reading of the shared clock's
    // monotonic seconds.
    const std::optional<QString>& cachedToken() const { return cachedToken_; }
    void setCachedToken(std::optional<QString> token) { cachedToken_ = std::move(token); }
    std::optional<double> tokenExpiration() const { return tokenExpiration_; }
    void setTokenExpiration(std::optional<double> expiry) { tokenExpiration_ = expiry; }

    // Zero or one lyrics; an empty list when the service knows no such track
    // or has no synced subtitle for it. A token the service rejects is
    // dropped and renewed once per search.
    using LyricsProviderProtocol::searchLyrics;
    QCoro::Task<QList<Lyrics>> searchLyrics(QString title, QString artist, CancellationToken token = {}) override;

    // The cached token while it is valid, otherwise a new one.
    QCoro::Task<QString> fetchToken(CancellationToken token = {});
    QCoro::Task<std::optional<qint64>> searchTrackID(QString title, QString artist, QString userToken,
                                                     CancellationToken token = {});
    QCoro::Task<std::optional<QString>> fetchSubtitle(qint64 trackID, QString userToken,
                                                      CancellationToken token = {});
    QCoro::Task<std::optional<QString>> fetchMacroSubtitle(qint64 trackID, QString userToken,
                                                           CancellationToken token = {});

    // Never fails; lines sorted by time, "[au:" and "[by:" as lyricist and composer.
    static Lyrics parseLRC(const QString& content, const QString& source);
    static std::optional<LyricLine> parseLRCLine(const QString& line);

private:
    QCoro::Task<HttpReply> send(QUrl url, CancellationToken token);
    // Calls `method` with the app id, the user token and `items`; the decoded
    // reply when the service answered success, nothing for "not found".
    QCoro::Task<std::optional<json::Json>> callMethod(QString method, lyricsprovider::QueryItems items,
                                                      QString userToken, CancellationToken token);
    void dropToken();

    Configuration config_;
    HttpSession* session_;
    double requestTimeout_ = kRequestTimeout;
    std::optional<QString> cachedToken_;
    std::optional<double> tokenExpiration_;
};

}  // namespace corvanel
