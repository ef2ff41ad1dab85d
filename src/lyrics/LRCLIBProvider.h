#pragma once

#include "lyrics/LyricsProviderProtocol.h"

#include <optional>

namespace corvanel {

class HttpSession;

// Synced lyrics from the LRCLIB API: an exact lookup ("/get" with title,
// artist, album and duration), then a free-text search ("/search"). Plain
// lyrics are never used. Main thread only.
class LRCLIBProvider : public LyricsProviderProtocol {
public:
    static constexpr double kRequestTimeout = 10;

    // `baseURL` is the API endpoint ending in "/api"; `session` the shared
    // session when null.
    LRCLIBProvider(QString name, QString baseURL, HttpSession* session = nullptr);

    QString name() const override { return name_; }
    const QString& baseURL() const { return baseURL_; }
    // Seconds for each request, from sending to the last byte.
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }

    using LyricsProviderProtocol::searchLyrics;
    QCoro::Task<QList<Lyrics>> searchLyrics(QString title, QString artist, CancellationToken token = {}) override;
    // Zero or one lyrics. A failure of the exact lookup ends the search.
    QCoro::Task<QList<Lyrics>> searchLyrics(LyricsSearchRequest request, CancellationToken token = {}) override;

    // Nothing when the service has no synced lyrics (404 included).
    QCoro::Task<std::optional<Lyrics>> searchViaGet(LyricsSearchRequest request, CancellationToken token = {});
    // The first record with synced lyrics; nothing when none has any.
    QCoro::Task<std::optional<Lyrics>> searchViaSearch(QString query, CancellationToken token = {});

    // Never fails; the lines sorted by time, possibly none.
    Lyrics parseSyncedLyrics(const QString& text, const QString& source, const std::optional<QString>& trackName,
                             const std::optional<QString>& artistName,
                             const std::optional<QString>& albumName) const;
    // "[mm:ss.xx]" or "[mm:ss.xxx]" anywhere in the line, then its text.
    static std::optional<LyricLine> parseLRCLine(const QString& line);

private:
    QString name_;
    QString baseURL_;
    HttpSession* session_;
    double requestTimeout_ = kRequestTimeout;
};

}  // namespace corvanel
