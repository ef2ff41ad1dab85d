/*
 * Maps interface languages to sections of the podcast directory and back. One table feeds the menu
 * and the recognition of a section in an address, while the choice from the user's languages has
 * rules and a map of its own. A new section therefore has to be added in both places, or it can be
 * picked by hand but isn't suggested.
 */
#include "web/PodcastApplePodcastsStorefrontOption.h"

#include "model/SupportedLanguage.h"
#include "web/PodcastApplePodcastsPageIdentity.h"
#include "web/WebSiteOrigins.h"

#include <QHash>

namespace corvanel {

const std::vector<PodcastApplePodcastsStorefrontOption>& PodcastApplePodcastsStorefrontOption::all() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<PodcastApplePodcastsStorefrontOption> rows{
        {QStringLiteral("zh-Hans"), QStringLiteral("cn")}, {QStringLiteral("zh-Hant"), QStringLiteral("tw")},
        {QStringLiteral("ja"), QStringLiteral("jp")},      {QStringLiteral("ko"), QStringLiteral("kr")},
        {QStringLiteral("en"), QStringLiteral("us")},      {QStringLiteral("de"), QStringLiteral("de")},
        {QStringLiteral("fr"), QStringLiteral("fr")},      {QStringLiteral("es"), QStringLiteral("es")},
        {QStringLiteral("pt"), QStringLiteral("br")},      {QStringLiteral("ar"), QStringLiteral("sa")},
    };
    return rows;
}

QString PodcastApplePodcastsStorefrontOption::storefrontForPreferredLanguages(const QStringList& preferredLanguages) {
    if (preferredLanguages.isEmpty())
        return QStringLiteral("us");
    QString language = preferredLanguages.first();
    // Both spellings are brought to one form for the tests below: "zh_TW" becomes "zh-tw".
    language.replace(QLatin1Char('_'), QLatin1Char('-'));
    language = language.toLower();
    if (language.startsWith(QLatin1String("zh-hant")) || language.startsWith(QLatin1String("zh-tr")))
        return QStringLiteral("tw");
    // Has to come before the plain "zh" test, or "zh-tw" and "zh-hk" would end as "cn".
    if (language.contains(QLatin1String("-tw")) || language.contains(QLatin1String("-hk")) ||
        language.contains(QLatin1String("-mo")))
        return QStringLiteral("tw");
    if (language.startsWith(QLatin1String("zh")))
        return QStringLiteral("cn");
    const QStringList pieces = language.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // A text made only of separators, such as "-", leaves no pieces.
    if (pieces.isEmpty())
        return QStringLiteral("us");
    static const QHash<QString, QString> map{
        {QStringLiteral("ja"), QStringLiteral("jp")}, {QStringLiteral("ko"), QStringLiteral("kr")},
        {QStringLiteral("de"), QStringLiteral("de")}, {QStringLiteral("fr"), QStringLiteral("fr")},
        {QStringLiteral("es"), QStringLiteral("es")}, {QStringLiteral("pt"), QStringLiteral("br")},
        {QStringLiteral("ar"), QStringLiteral("sa")},
    };
    // Only the language part counts here: "pt-pt" looks up "pt" and gives "br". English isn't in
    // the map and gets "us" from the default, as does a language without a section.
    return map.value(pieces.first(), QStringLiteral("us"));
}

std::optional<QString> PodcastApplePodcastsStorefrontOption::currentStorefront(const std::optional<QUrl>& url) {
    if (!url || url->host().isEmpty() || url->host().toLower() != applePodcastsHost())
        return std::nullopt;
    const QStringList parts = pathComponentsOf(*url);
    if (parts.isEmpty())
        return std::nullopt;
    const QString first = parts.first().toLower();
    // A section outside the table gives nothing, even though PodcastApplePodcastsPageIdentity
    // takes two lower-case letters as a storefront.
    for (const auto& row : all())
        if (row.storefront == first)
            return first;
    return std::nullopt;
}

QUrl PodcastApplePodcastsStorefrontOption::startURL(const QString& storefront) {
    // A copy of the configured origin: setPath replaces its path and leaves scheme and host, so
    // "jp" leads to "/jp/new".
    QUrl url = WebSiteOrigins::current().applePodcasts;
    url.setPath(QStringLiteral("/") + storefront + QStringLiteral("/new"));
    return url;
}

QString PodcastApplePodcastsStorefrontOption::displayTitle() const {
    // A tag that SupportedLanguage doesn't know shows the section code instead, such as "JP".
    if (const auto language = fromRawValue<SupportedLanguage>(appLanguage))
        return displayName(*language);
    return storefront.toUpper();
}

}  // namespace corvanel
