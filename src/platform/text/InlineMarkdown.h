#pragma once
// Inline Markdown (cmark-gfm with strikethrough and autolinks), one line at a
// time: block syntax (headings, lists, quotes, rules, indented code) is left
// as written; emphasis, strong, strikethrough and code spans become styled
// runs; links and images keep their visible text; inline HTML stays literal.
// Never through HTML.

#include <QList>
#include <QString>

namespace corvanel {

struct MarkdownRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool struck = false;
    bool code = false;
    friend bool operator==(const MarkdownRun&, const MarkdownRun&) = default;
};

// The runs of one line (no line breaks in it).
QList<MarkdownRun> inlineMarkdownRuns(const QString& line);
// The visible text of a whole text: each line's runs joined, the line
// breaks kept where they were.
QString inlineMarkdownPlainText(const QString& text);

}  // namespace corvanel
