/*
 * Decodes the station records that the directory page posts and derives the names shown for their
 * tracks. RadioTVStation::decode() first checks where the message came from, then the required
 * fields, and only then builds the station, so a refused record yields nothing partial. Faults in
 * optional fields drop just that field, and a stream without a usable address drops just that
 * stream. trackTitle() works on the streams that survived decoding, so its numbering can differ
 * from the positions in the page's record.
 */
#include "web/RadioTVStation.h"

#include "platform/net/WebURL.h"
#include "web/WebSiteOrigins.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <cmath>

namespace corvanel {
namespace {

std::optional<QString> nonEmptyString(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// A name shown in one line: control characters (newlines included) become spaces.
QString singleLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    // Replacing one for one keeps words apart: "Radio", a newline and "One" become "Radio One".
    for (const QChar c : text)
        line.append(c.category() == QChar::Other_Control ? QLatin1Char(' ') : c);
    return line;
}

// Counts graphemes, not UTF-16 units, so a cut does not split an emoji or part a letter from its
// combining accent. With count 3, "abcd" stops at position 3 and gives "abc"; a shorter text comes
// back whole. The count must be at least 1, since 0 would never match and nothing would be cut.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

}  // namespace

QString radioTVDirectoryHost() {
    return WebSiteOrigins::current().radioTVHost();
}

QUrl radioTVStartURL() {
    if (!WebSiteOrigins::current().hasRadioTVDirectory())
        return QUrl();
    QUrl url = WebSiteOrigins::current().radioTV;
    url.setPath(QStringLiteral("/"));
    return url;
}

bool isRadioTVDirectoryHost(const std::optional<QString>& host) {
    if (!host || host->isEmpty())
        return false;
    const QString lower = host->toLower();
    const QString site = radioTVDirectoryHost();
    if (site.isEmpty())
        return false;
    // Other subdomains do not match, unlike a suffix test.
    return lower == site || lower == QStringLiteral("www.") + site;
}

std::optional<RadioTVStream> RadioTVStream::decode(const QJsonObject& object) {
    const QJsonValue urlValue = object.value(QLatin1String("url"));
    if (!urlValue.isString())
        return std::nullopt;
    const QUrl url(urlValue.toString(), QUrl::StrictMode);
    if (!isWebURL(url))
        return std::nullopt;
    RadioTVStream stream;
    stream.url = url;
    stream.userAgent = nonEmptyString(object, QLatin1String("userAgent"));
    stream.referrer = nonEmptyString(object, QLatin1String("referrer"));
    stream.quality = nonEmptyString(object, QLatin1String("quality"));
    const QJsonValue bitrate = object.value(QLatin1String("bitrate"));
    if (bitrate.isDouble()) {
        const double value = bitrate.toDouble();
        // Integers only, and ones a 64-bit integer holds exactly.
        if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9.0e15)
            stream.bitrate = qint64(value);
    }
    return stream;
}

std::optional<RadioTVStation> RadioTVStation::decode(const QJsonValue& body, bool isMainFrame,
                                                     const std::optional<QString>& originHost) {
    if (!isMainFrame || !isRadioTVDirectoryHost(originHost) || !body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    const QJsonValue nameValue = object.value(QLatin1String("name"));
    if (!nameValue.isString())
        return std::nullopt;
    // Trimmed after the control characters are replaced, so a name made only of newlines ends up
    // empty and is refused.
    const QString name = singleLine(nameValue.toString()).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const QJsonValue streamsValue = object.value(QLatin1String("streams"));
    if (!streamsValue.isArray())
        return std::nullopt;
    const QJsonArray elements = streamsValue.toArray();
    std::vector<RadioTVStream> streams;
    // The limit counts elements read, not streams kept. Of 150 elements the last 50 are not looked
    // at, even if some of the first 100 are skipped.
    const qsizetype counted = std::min<qsizetype>(elements.size(), kMaximumStreams);
    for (qsizetype i = 0; i < counted; ++i) {
        const QJsonValue element = elements.at(i);
        // An element that is not an object refuses the whole station, while an object with an
        // unusable address is merely skipped below.
        if (!element.isObject())
            return std::nullopt;
        if (std::optional<RadioTVStream> stream = RadioTVStream::decode(element.toObject()))
            streams.push_back(std::move(*stream));
    }
    if (streams.empty())
        return std::nullopt;

    RadioTVStation station;
    station.id = id.toString();
    station.name = firstCharacters(name, kMaximumNameCharacters);
    // A missing, non-string or unknown kind becomes radio.
    station.kind = object.value(QLatin1String("kind")).toString() == QLatin1String("tv") ? RadioTVStationKind::tv
                                                                                          : RadioTVStationKind::radio;
    QStringList subtitleParts;
    // The order here is the order shown: country "Norway" and genre "Jazz" give the two joined by
    // a middle dot, and a missing one leaves no stray separator.
    for (const QLatin1String key : {QLatin1String("country"), QLatin1String("genre")}) {
        const QJsonValue value = object.value(key);
        if (value.isString()) {
            const QString part = singleLine(value.toString()).trimmed();
            if (!part.isEmpty())
                subtitleParts.append(part);
        }
    }
    if (!subtitleParts.isEmpty())
        station.subtitle = subtitleParts.join(QStringLiteral(" \u00B7 "));
    const QJsonValue logo = object.value(QLatin1String("logo"));
    if (logo.isString()) {
        const QUrl logoURL(logo.toString(), QUrl::StrictMode);
        if (logoURL.isValid() && !logo.toString().isEmpty())
            station.logoURL = logoURL;
    }
    station.streams = std::move(streams);
    return station;
}

QString RadioTVStation::trackTitle(const RadioTVStream& stream) const {
    // Quality wins over bitrate, and bitrate over position. In a station with several streams,
    // quality "720p" gives "Name (720p)", bitrate 128 alone gives "Name (128k)", and a bitrate of
    // 0 falls through to the position.
    if (streams.size() < 2)
        return name;
    if (stream.quality)
        return name + QStringLiteral(" (") + *stream.quality + QLatin1Char(')');
    if (stream.bitrate && *stream.bitrate >= 1)
        return name + QStringLiteral(" (") + QString::number(*stream.bitrate) + QStringLiteral("k)");
    // Positions count from 1 and go by equality, so two identical streams both get the number of
    // the first. A stream that is not in the list gets the bare name.
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i] == stream)
            return name + QStringLiteral(" (") + QString::number(i + 1) + QLatin1Char(')');
    return name;
}

}  // namespace corvanel
