/*
 * Reads an RSS document into a channel with its audio episodes. The bytes are repaired first, then
 * streamed as XML events into one shared state: a start tag clears the gathered text and notes
 * attributes, an end tag files the text under the channel or the current item. The end of an item
 * turns its fields into an episode if its enclosure is audio. The channel's image is handed to
 * episodes without one after the last event. Summaries and subtitles pass through a chain of
 * reductions that leaves plain text.
 */
#include "podcasts/RSSParser.h"

#include "model/MediaFormats.h"
#include "podcasts/FeedDocumentRepair.h"
#include "podcasts/PodcastDate.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace corvanel {

// Absent, empty and blank text come out alike as nullopt, so callers need one test; "  a " gives
// "a".
std::optional<QString> trimmedNonEmptyString(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

namespace {

// What the reduction calls white space: the Unicode White_Space property, as
// a regular expression's \s has it.
bool isWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Each "<br>" (any case, blanks before an optional "/") becomes a new line.
QString replaceLineBreaks(const QString& s) {
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    // The end of the input already taken over. The first match moves it off 0, so a 0 after the
    // loop means that s can be returned as it is.
    qsizetype copied = 0;
    for (qsizetype i = s.indexOf(u'<'); i >= 0 && i < n; i = s.indexOf(u'<', i + 1)) {
        qsizetype j = i + 1;
        // In "a<BR />b" the "<" is at 1, the name ends before 4, the ">" is at 6, and copying goes
        // on from 7. A "<br" with attributes fails the test for ">" and is left to replaceTags().
        if (j + 1 >= n || (s[j] != u'b' && s[j] != u'B') || (s[j + 1] != u'r' && s[j + 1] != u'R'))
            continue;
        j += 2;
        while (j < n && isWhiteSpace(s[j].unicode()))
            ++j;
        if (j < n && s[j] == u'/')
            ++j;
        if (j >= n || s[j] != u'>')
            continue;
        out.append(QStringView(s).sliced(copied, i - copied));
        out.append(u'\n');
        copied = j + 1;
        i = j;
    }
    if (copied == 0)
        return s;
    out.append(QStringView(s).sliced(copied));
    return out;
}

// Each "<...>" holding at least one character becomes a blank.
QString replaceTags(const QString& s) {
    QString out;
    out.reserve(s.size());
    qsizetype copied = 0;
    for (qsizetype i = s.indexOf(u'<'); i >= 0; i = s.indexOf(u'<', i)) {
        // An empty pair stays in the text: "a<b>c<>d" becomes "a c<>d".
        if (i + 1 < s.size() && s[i + 1] == u'>') {
            ++i;  // "<>" holds nothing
            continue;
        }
        const qsizetype close = s.indexOf(u'>', i + 1);
        if (close < 0)
            break;  // no later "<" closes either
        out.append(QStringView(s).sliced(copied, i - copied));
        out.append(u' ');
        copied = close + 1;
        i = close + 1;
    }
    if (copied == 0)
        return s;
    out.append(QStringView(s).sliced(copied));
    return out;
}

// The few entities feeds write in their text, in one pass: "&amp;lt;" stays
// the text "&lt;".
QString replaceEntities(const QString& s) {
    static const struct {
        QStringView name;
        char16_t c;
    } entities[] = {{u"&nbsp;", u' '}, {u"&#160;", u' '}, {u"&quot;", u'"'}, {u"&#39;", u'\''},
                    {u"&apos;", u'\''}, {u"&lt;", u'<'},  {u"&gt;", u'>'},   {u"&amp;", u'&'}};
    QString out;
    out.reserve(s.size());
    const QStringView view(s);
    qsizetype copied = 0;
    for (qsizetype i = s.indexOf(u'&'); i >= 0; i = s.indexOf(u'&', i + 1)) {
        for (const auto& e : entities) {
            // Names are matched in the case given here. An "&" that starts none of them, as in
            // "R&B", stays in the text, since copied does not move.
            if (view.sliced(i).startsWith(e.name)) {
                out.append(view.sliced(copied, i - copied));
                out.append(QChar(e.c));
                copied = i + e.name.size();
                // One short of copied, because the loop's own i + 1 then lands on the next unread
                // character. Otherwise the second entity of "&lt;&gt;" would be missed.
                i = copied - 1;
                break;
            }
        }
    }
    if (copied == 0)
        return s;
    out.append(view.sliced(copied));
    return out;
}

// Runs of white space become one blank.
QString collapseWhiteSpace(const QString& s) {
    // Written in place: appending one character at a time costs a size check
    // and a possible reallocation per character of every summary.
    QString out(s.size(), Qt::Uninitialized);
    // The result is not longer than the input, so the buffer is large enough: "a", three blanks
    // and "b" are five characters and write three. The rest stays uninitialized until truncate()
    // cuts it off.
    QChar* o = out.data();
    bool inRun = false;
    for (const QChar c : s) {
        if (isWhiteSpace(c.unicode())) {
            if (!inRun)
                *o++ = u' ';
            inRun = true;
        } else {
            *o++ = c;
            inRun = false;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

}  // namespace

std::optional<QString> plainTextFromHTML(const std::optional<QString>& text) {
    // As an example, "<p>Fish &amp; chips<br>now</p>" ends as "Fish & chips now": the new line
    // made from the "<br>" is white space too and becomes a blank.
    std::optional<QString> trimmed = trimmedNonEmptyString(text);
    if (!trimmed)
        return std::nullopt;
    // Linear passes, in the order the rules apply: line breaks before other
    // tags (a tag may hold a "<br>"), entities after tags.
    QString s = *trimmed;
    if (s.contains(u'<'))
        s = replaceTags(replaceLineBreaks(s));
    // Coming after the tags, this leaves an escaped "&lt;b&gt;" as the visible text "<b>"; the
    // other way round it would be removed as a tag.
    if (s.contains(u'&'))
        s = replaceEntities(s);
    // Markup without text, such as "<p> </p>", has shrunk to a blank by now and gives nullopt.
    return trimmedNonEmptyString(collapseWhiteSpace(s));
}

// What is known between two XML events. The channel's fields last for the document, while the
// item's are cleared at the start of an item and read at its end.
struct RSSParser::State {
    std::optional<QString> channelTitle;
    std::optional<QString> channelITunesTitle;
    std::optional<QString> channelImageURL;
    std::vector<PodcastEpisode> episodes;
    bool inItem = false;
    // Set from the start to the end of the channel's "<image>", where a "<url>" child names the
    // picture.
    bool inChannelImage = false;
    // The text since the last start or end tag. An element with children is therefore left with
    // what follows its last child.
    QString currentText;

    std::optional<QString> itemTitle, itemITunesTitle, itemEnclosureURL;
    bool itemEnclosureIsAudio = false;
    std::optional<QString> itemDuration, itemPubDate, itemDCDate, itemGuid, itemAuthor, itemSubtitle, itemSummary,
        itemDescription, itemContentEncoded, itemImageURL, itemExplicit, itemEpisodeType, itemKeywords, itemCategory;

    // A new item field has to be cleared here as well, or an item that lacks it would take over
    // the value of the one before.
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

// Compares the name as written, prefix included. An absent attribute and an empty one both come
// back as an empty string.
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
        // An enclosure without an address leaves an earlier one in place; one with an address
        // replaces it, together with its audio mark.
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
        // For the channel, "<itunes:image>" overwrites the picture, while the "<url>" child of
        // "<image>" fills it just when it is empty. Between these two the itunes one wins in
        // either order.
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
            // The first title stays, so the "<title>" inside a channel image further down does not
            // replace it.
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
    // A later text replaces an earlier one, but an empty element leaves the field as it was.
    const auto store = [&t](std::optional<QString>& field) {
        if (!t.isEmpty())
            field = t;
    };
    if (name == u"title") {
        // The plain title differs from the other fields: the first one stays, even if it is empty.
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
        // Categories add up: "News" and then "Tech" give "News, Tech".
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
    // Cleared before the early return, or what follows a dropped item in the channel would be
    // taken for item fields.
    inItem = false;
    if (!itemEnclosureURL || !itemEnclosureIsAudio)
        return;
    PodcastEpisode e;
    // A dc:date steps in when there is no pubDate. The text is kept beside the date parsed from
    // it.
    e.pubDateText = itemPubDate ? itemPubDate : itemDCDate;
    e.pubDate = parsePodcastDate(e.pubDateText);
    QStringList keywordParts;
    // The keywords "a, b" and the category "News" are joined to "a, b, News"; an absent part
    // leaves no stray comma.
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
    // The field is chosen before its markup is taken out. store() keeps empty texts out, so an
    // empty summary leaves the description to be used.
    e.summary = plainTextFromHTML(itemSummary ? itemSummary : itemDescription ? itemDescription : itemContentEncoded);
    episodes.push_back(std::move(e));
}

RSSParser::RSSParser() : d_(std::make_unique<State>()) {}
RSSParser::~RSSParser() = default;

PodcastChannel RSSParser::parse(const QByteArray& data) {
    const QByteArray repaired = repairFeedDocument(data);
    QXmlStreamReader reader(repaired);
    // Names then keep their prefix as written, which the comparisons with "itunes:title" and the
    // like rely on, and a prefix the feed did not declare does not stop the reader.
    reader.setNamespaceProcessing(false);
    State& s = *d_;
    int depth = 0;
    bool rootEnded = false;
    // atEnd() is also true after an error, so items completed before a fault are kept, and one cut
    // off in the middle is left out.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
            case QXmlStreamReader::StartElement:
                ++depth;
                s.startElement(reader.qualifiedName(), reader.attributes());
                break;
            case QXmlStreamReader::EndElement:
                s.endElement(reader.qualifiedName());
                // For "<rss><channel></channel></rss>" depth goes 1, 2, 1, 0, and the mark is set
                // at the last step. An error in what trails the root then finds it set.
                rootEnded = --depth == 0;
                break;
            case QXmlStreamReader::Characters:
                // The text of one element can come in several pieces, CDATA sections among them,
                // so it is appended.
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
    // Reading stopped at a fault inside the document (not in what trails it).
    channel.isCut = reader.hasError() && !rootEnded;
    channel.imageURL = trimmedNonEmptyString(s.channelImageURL);
    // This waits for the end of the loop because the channel's image may stand behind the items.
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

// Takes a new parser for the document, because parse() leaves the channel's titles and image in
// the state, where a second document would find them.
PodcastChannel RSSParser::parseDocument(const QByteArray& data) {
    RSSParser parser;
    return parser.parse(data);
}

}  // namespace corvanel
