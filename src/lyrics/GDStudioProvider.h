#pragma once

#include "lyrics/LyricsProviderProtocol.h"

#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvanel {

class GDStudioRateLimiter;
class HttpSession;
struct GDSearchResult;
struct HttpReply;

// Synced lyrics through the GD Studio music API: for each source in turn, a
// keyword search, one hit chosen by title and artist, then its lyrics by id.
// Every request passes the process-wide rate limiter. Main thread only.
class GDStudioProvider : public LyricsProviderProtocol {
public:
    static constexpr double kRequestTimeout = 15;

    // `baseURL` is the endpoint ending in "/api.php"; `sources` are tried in
    // order. Null `session` and `limiter` mean the shared ones.
    GDStudioProvider(QString name, QString baseURL, QStringList sources, HttpSession* session = nullptr,
                     GDStudioRateLimiter* limiter = nullptr);
    ~GDStudioProvider() override;

    QString name() const override { return name_; }
    const QString& baseURL() const { return baseURL_; }
    const QStringList& sources() const { return sources_; }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }

    // The first source's lyrics that pass the checks, or an empty list when
    // every source answered that it has none. Fails at once with
    // LyricsError::rateLimited on an HTTP 429, and with the TransportError
    // when the service cannot be reached (every source is on the same host);
    // fails with the first error of a source that did not answer (HTTP
    // status, unreadable reply, time-out) when no source had lyrics.
    using LyricsProviderProtocol::searchLyrics;
    QCoro::Task<QList<Lyrics>> searchLyrics(QString title, QString artist, CancellationToken token = {}) override;

    // Text whose UTF-8 bytes were read as Latin-1 ("Ã©tÃ©") back as "été";
    // anything else unchanged.
    static QString fixEncoding(const QString& text);
    // Lines with a "[m:ss.xx]" or "[mm:ss.xxx]" tag, in text order.
    static QList<LyricLine> parseLRC(const QString& text);
    static std::optional<LyricLine> parseLRCLine(const QString& line);
    // At least 3 lines in (0, 86400) with at least 3 distinct times.
    static bool validateTimestamps(const Lyrics& lyrics);

    void setRateLimitWaitObserver(RateLimitWaitObserver observer) override { waitObserver_ = std::move(observer); }

private:
    QCoro::Task<std::optional<Lyrics>> searchFromSource(QString title, QString artist, QString source,
                                                        CancellationToken token);
    QCoro::Task<QList<GDSearchResult>> searchTracks(QString title, QString artist, QString source,
                                                    CancellationToken token);
    QCoro::Task<std::optional<Lyrics>> fetchLyrics(QString lyricId, QString source, GDSearchResult match,
                                                   CancellationToken token);
    QCoro::Task<HttpReply> send(QUrl url, CancellationToken token);

    QString name_;
    QString baseURL_;
    QStringList sources_;
    HttpSession* session_;
    GDStudioRateLimiter* limiter_;
    double requestTimeout_ = kRequestTimeout;
    RateLimitWaitObserver waitObserver_;
};

}  // namespace corvanel
