#pragma once

#include "podcasts/PodcastEpisode.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace corvanel {

// Trimmed of white space and line breaks; absent when nothing is left.
std::optional<QString> trimmedNonEmptyString(const std::optional<QString>& text);
// Feed markup reduced to one line of plain text: line-break tags and other
// tags removed, eight common entities decoded, white space collapsed; absent
// when nothing is left.
std::optional<QString> plainTextFromHTML(const std::optional<QString>& text);

// Reads one RSS 2.0 document (iTunes, Dublin Core, Media RSS and content
// elements) into a channel. Never fails: what a broken document gave before
// its first error is the result, marked as cut. The bytes first go through
// repairFeedDocument, so feeds from careless servers still give their
// episodes. Elements are recognised by their names as written ("itunes:title").
// One object reads one document; any thread (not the main one for large
// documents: see PodcastFeedLoader).
class RSSParser {
public:
    RSSParser();
    ~RSSParser();
    PodcastChannel parse(const QByteArray& data);
    static PodcastChannel parseDocument(const QByteArray& data);

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace corvanel
