#include "podcasts/RSSParser.h"

#include "model/MediaFormats.h"
#include "podcasts/FeedDocumentRepair.h"
#include "podcasts/PodcastDate.h"
#include "transcription/IcuRegex.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace corvanel {

std::optional<QString> trimmedNonEmptyString(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> plainTextFromHTML(const std::optional<QString>& text) {
    std::optional<QString> trimmed = trimmedNonEmptyString(text);
    if (!trimmed)
        return std::nullopt;
    static const IcuRegex lineBreak(QStringLiteral("<br\\s*/?>"), IcuRegex::CaseInsensitive);
    static const IcuRegex tag(QStringLiteral("<[^>]+>"));
    static const IcuRegex whiteSpace(QStringLiteral("\\s+"));
    QString s = *trimmed;
    if (s.contains(u'<')) {
        s = lineBreak.replaceEach(s, [](const IcuRegex::Match&) { return QStringLiteral("\n"); });
        s = tag.replaceEach(s, [](const IcuRegex::Match&) { return QStringLiteral(" "); });
    }
    if (s.contains(u'&')) {
        s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        s.replace(QStringLiteral("&#160;"), QStringLiteral(" "));
        s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        // Last, so "&amp;lt;" stays the text "&lt;".
        s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    s = whiteSpace.replaceEach(s, [](const IcuRegex::Match&) { return QStringLiteral(" "); });
    return trimmedNonEmptyString(s);
}

struct RSSParser::State {
    std::optional<QString> channelTitle;
    std::optional<QString> channelITunesTitle;
    std::optional<QString> channelImageURL;
    std::vector<PodcastEpisode> episodes;
    bool inItem = false;
    bool inChannelImage = false;
    QString currentText;

    std::optional<QString> itemTitle, itemITunesTitle, itemEnclosureURL;
    bool itemEnclosureIsAudio = false;
    std::optional<QString> itemDuration, itemPubDate, itemDCDate, itemGuid, itemAuthor, itemSubtitle, itemSummary,
        itemDescription, itemContentEncoded, itemImageURL, itemExplicit, itemEpisodeType, itemKeywords, itemCategory;

    void clearItem() {
        itemTitle = itemITunesTitle = itemEnclosureURL = std::nullopt;
        itemEnclosureIsAudio = false;
        itemDuration = itemPubDate = itemDCDate = itemGuid = itemAuthor = itemSubtitle = itemSummary =
            itemDescription = itemContentEncoded = itemImageURL = itemExplicit = itemEpisodeType = itemKeywords =
                itemCategory = std::nullopt;
    }

    void startElement(QStringView name, const QXmlStreamAttributes& attributes);
    void endElement(QStringView name);
    void endItem();
};

namespace {

QString attributeValue(const QXmlStreamAttributes& attributes, QStringView name) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.qualifiedName() == name)
            return a.value().toString();
    }
    return {};
}

}  // namespace

void RSSParser::State::startElement(QStringView name, const QXmlStreamAttributes& attributes) {
    currentText.clear();
    if (name == u"item") {
        inItem = true;
        clearItem();
        return;
    }
    if (name == u"enclosure") {
        if (!inItem)
            return;
        const QString url = attributeValue(attributes, u"url");
        if (url.isEmpty())
            return;
        itemEnclosureURL = url;
        const QUrl parsed(url, QUrl::StrictMode);
        const QString type = attributeValue(attributes, u"type");
        itemEnclosureIsAudio =
            parsed.isValid() && MediaFormats::isSupportedAudioFile(parsed, type.isEmpty() ? QString() : type);
        return;
    }
    if (name == u"itunes:image" || name == u"image") {
        QString href = attributeValue(attributes, u"href");
        if (href.isEmpty())
            href = attributeValue(attributes, u"url");
        if (inItem) {
            if (!href.isEmpty())
                itemImageURL = href;
        } else if (name == u"itunes:image") {
            if (!href.isEmpty())
                channelImageURL = href;
        } else {
            if (auto trimmed = trimmedNonEmptyString(href))
                channelImageURL = trimmed;
            inChannelImage = true;
        }
    }
}

void RSSParser::State::endElement(QStringView name) {
    const QString t = currentText.trimmed();
    currentText.clear();
    if (!inItem) {
        if (name == u"itunes:title") {
            if (!channelITunesTitle)
                channelITunesTitle = trimmedNonEmptyString(t);
        } else if (name == u"title") {
            if (!channelTitle && !t.isEmpty())
                channelTitle = t;
        } else if (name == u"url") {
            if (inChannelImage && !channelImageURL && !t.isEmpty())
                channelImageURL = t;
        } else if (name == u"image") {
            inChannelImage = false;
        }
        return;
    }
    const auto store = [&t](std::optional<QString>& field) {
        if (!t.isEmpty())
            field = t;
    };
    if (name == u"title") {
        if (!itemTitle)
            itemTitle = t;
    } else if (name == u"itunes:title") {
        store(itemITunesTitle);
    } else if (name == u"itunes:author" || name == u"author") {
        store(itemAuthor);
    } else if (name == u"itunes:duration" || name == u"duration") {
        store(itemDuration);
    } else if (name == u"pubDate") {
        store(itemPubDate);
    } else if (name == u"dc:date" || name == u"dcterms:date") {
        store(itemDCDate);
    } else if (name == u"media:keywords" || name == u"itunes:keywords" || name == u"keywords") {
        store(itemKeywords);
    } else if (name == u"category" || name == u"media:category") {
        if (!t.isEmpty())
            itemCategory = itemCategory ? *itemCategory + QStringLiteral(", ") + t : t;
    } else if (name == u"guid") {
        store(itemGuid);
    } else if (name == u"itunes:subtitle" || name == u"subtitle") {
        store(itemSubtitle);
    } else if (name == u"itunes:summary" || name == u"summary") {
        store(itemSummary);
    } else if (name == u"itunes:explicit") {
        store(itemExplicit);
    } else if (name == u"itunes:episodeType") {
        store(itemEpisodeType);
    } else if (name == u"description") {
        store(itemDescription);
    } else if (name == u"content:encoded" || name == u"encoded") {
        store(itemContentEncoded);
    } else if (name == u"item") {
        endItem();
    }
}

void RSSParser::State::endItem() {
    inItem = false;
    if (!itemEnclosureURL || !itemEnclosureIsAudio)
        return;
    PodcastEpisode e;
    e.pubDateText = itemPubDate ? itemPubDate : itemDCDate;
    e.pubDate = parsePodcastDate(e.pubDateText);
    QStringList keywordParts;
    for (const std::optional<QString>& part : {itemKeywords, itemCategory}) {
        if (auto trimmed = trimmedNonEmptyString(part))
            keywordParts << *trimmed;
    }
    if (!keywordParts.isEmpty())
        e.keywords = keywordParts.join(QStringLiteral(", "));
    if (auto title = trimmedNonEmptyString(itemITunesTitle))
        e.title = *title;
    else if (auto plain = trimmedNonEmptyString(itemTitle))
        e.title = *plain;
    else
        e.title = QStringLiteral("Untitled");
    e.audioURL = *itemEnclosureURL;
    e.durationText = itemDuration;
    e.guid = trimmedNonEmptyString(itemGuid);
    e.author = trimmedNonEmptyString(itemAuthor);
    e.imageURL = trimmedNonEmptyString(itemImageURL);
    e.explicit_ = trimmedNonEmptyString(itemExplicit);
    e.episodeType = trimmedNonEmptyString(itemEpisodeType);
    e.subtitle = plainTextFromHTML(itemSubtitle);
    e.summary = plainTextFromHTML(itemSummary ? itemSummary : itemDescription ? itemDescription : itemContentEncoded);
    episodes.push_back(std::move(e));
}

RSSParser::RSSParser() : d_(std::make_unique<State>()) {}
RSSParser::~RSSParser() = default;

PodcastChannel RSSParser::parse(const QByteArray& data) {
    const QByteArray repaired = repairFeedDocument(data);
    QXmlStreamReader reader(repaired);
    reader.setNamespaceProcessing(false);
    State& s = *d_;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
            case QXmlStreamReader::StartElement:
                s.startElement(reader.qualifiedName(), reader.attributes());
                break;
            case QXmlStreamReader::EndElement:
                s.endElement(reader.qualifiedName());
                break;
            case QXmlStreamReader::Characters:
                s.currentText += reader.text();
                break;
            case QXmlStreamReader::EntityReference:
                s.currentText += reader.text();
                break;
            default:
                break;
        }
    }
    PodcastChannel channel;
    channel.imageURL = trimmedNonEmptyString(s.channelImageURL);
    if (channel.imageURL) {
        for (PodcastEpisode& e : s.episodes) {
            if (!e.imageURL)
                e.imageURL = channel.imageURL;
        }
    }
    channel.title = trimmedNonEmptyString(s.channelITunesTitle);
    if (!channel.title)
        channel.title = s.channelTitle;
    channel.episodes = std::move(s.episodes);
    return channel;
}

PodcastChannel RSSParser::parseDocument(const QByteArray& data) {
    RSSParser parser;
    return parser.parse(data);
}

}  // namespace corvanel
