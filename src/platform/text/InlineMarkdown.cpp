/*
 * Turns a line of Markdown into styled text runs by letting cmark-gfm parse it as a tiny document
 * and walking the resulting tree. inlineMarkdownRuns sets the outer blanks aside and gives the
 * rest to parseLine, which escapes a leading block marker before parsing. When the result is not
 * exactly one paragraph, the text is kept as written in a plain run. Text is added through
 * appendRun, so neighbours of equal style end up as one run. inlineMarkdownPlainText takes the
 * same path for each line and drops the styles.
 */
#include "platform/text/InlineMarkdown.h"

#include <QRegularExpression>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <memory>
#include <mutex>

namespace corvanel {
namespace {

// cmark objects are released by their own C functions. With these deleters a unique_ptr does it on
// the early returns of parseLine too.
struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

void ensureExtensions() {
    // Registration is process-wide and has to come before the lookup by name in parseLine;
    // call_once makes concurrent first callers wait for it.
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// As a document one line can be a heading, list item, quote, rule or fence:
// its marker is escaped so the line stays a paragraph.
QString escapeBlockMarker(const QString& line) {
    // The lookahead wants a blank or the end after the marker, so "# a" is escaped while "#tag"
    // and seven "#" are left alone.
    static const QRegularExpression heading(QStringLiteral("^#{1,6}(?=[ \\t]|$)"));
    static const QRegularExpression bullet(QStringLiteral("^[-+*](?=[ \\t]|$)"));
    // The back reference demands the same character throughout: "***" and "_ _ _" match, "*-*" and
    // "***a***" do not.
    static const QRegularExpression rule(QStringLiteral("^([-*_])(?:[ \\t]*\\1){2,}[ \\t]*$"));
    // Only the digits are captured, the delimiter being a lookahead, so the backslash can go
    // between them: "12. x" captures 2 characters and becomes "12\. x". A backslash before a digit
    // would not be an escape.
    static const QRegularExpression ordered(QStringLiteral("^\\d{1,9}(?=[.)](?:[ \\t]|$))"));
    // A backtick fence may have no further backtick on its line, so "```x```" is still parsed as a
    // code span.
    static const QRegularExpression fence(QStringLiteral("^(?:`{3,}[^`]*|~{3,}.*)$"));
    static const QRegularExpression setextOrTable(QStringLiteral("^[=|]"));
    if (line.startsWith(u'>') || heading.match(line).hasMatch() || bullet.match(line).hasMatch() ||
        rule.match(line).hasMatch() || fence.match(line).hasMatch() || setextOrTable.match(line).hasMatch())
        return u'\\' + line;
    if (const QRegularExpressionMatch m = ordered.match(line); m.hasMatch())
        return line.left(m.capturedLength()) + u'\\' + line.mid(m.capturedLength());
    return line;
}

// Empty text adds nothing, so callers can pass a leading or trailing part without testing it.
void appendRun(QList<MarkdownRun>& runs, const QString& text, const MarkdownRun& style) {
    if (text.isEmpty())
        return;
    if (!runs.isEmpty()) {
        MarkdownRun& last = runs.last();
        // Links are not part of a style, so "see [x](y) now" gives the single run "see x now".
        if (last.bold == style.bold && last.italic == style.italic && last.struck == style.struck &&
            last.code == style.code) {
            last.text += text;
            return;
        }
    }
    MarkdownRun run = style;
    run.text = text;
    runs << run;
}

// The inline runs of `line` (no leading or trailing white space), or nothing
// when the parser did not make it one paragraph.
std::optional<QList<MarkdownRun>> parseLine(const QString& line) {
    ensureExtensions();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    // An extension that is not found is skipped, and its syntax then stays ordinary text.
    for (const char* name : {"strikethrough", "autolink"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    const QByteArray utf8 = escapeBlockMarker(line).toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), std::size_t(utf8.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document)
        return std::nullopt;
    // A link definition such as "[a]: b" leaves no child, and "<div>" gives an HTML block. Both
    // yield nothing here, and the caller then shows the line as written.
    cmark_node* paragraph = cmark_node_first_child(document.get());
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH || cmark_node_next(paragraph))
        return std::nullopt;
    QList<MarkdownRun> runs;
    // Depths instead of flags, since the same style can nest: in "**a __b__ c**" the inner exit
    // lowers bold from 2 to 1, and " c" is still bold.
    int bold = 0, italic = 0, struck = 0;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(paragraph));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const int delta = event == CMARK_EVENT_ENTER ? 1 : event == CMARK_EVENT_EXIT ? -1 : 0;
        const cmark_node_type type = cmark_node_get_type(node);
        const char* typeName = cmark_node_get_type_string(node);
        if (type == CMARK_NODE_STRONG) {
            bold += delta;
        } else if (type == CMARK_NODE_EMPH) {
            // The strikethrough node type comes from an extension, not from the core enum, so the
            // next test goes by its type name.
            italic += delta;
        } else if (typeName && qstrcmp(typeName, "strikethrough") == 0) {
            struck += delta;
        } else if (event == CMARK_EVENT_ENTER) {
            MarkdownRun style;
            style.bold = bold > 0;
            style.italic = italic > 0;
            style.struck = struck > 0;
            const char* literal = cmark_node_get_literal(node);
            // Link and image nodes match no branch and add nothing themselves; their visible text
            // arrives as text nodes below them.
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE) {
                appendRun(runs, QString::fromUtf8(literal ? literal : ""), style);
            } else if (type == CMARK_NODE_CODE) {
                style.code = true;
                appendRun(runs, QString::fromUtf8(literal ? literal : ""), style);
            } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
                appendRun(runs, QStringLiteral(" "), style);
            }
        }
    }
    return runs;
}

// A no-break space is not in this set, so it stays in the part that is parsed.
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v'; }

}  // namespace

QList<MarkdownRun> inlineMarkdownRuns(const QString& line) {
    qsizetype begin = 0, end = line.size();
    while (begin < end && isBlank(line.at(begin)))
        ++begin;
    while (end > begin && isBlank(line.at(end - 1)))
        --end;
    // The outer blanks bypass the parser, which would strip them or take four leading spaces for
    // indented code. "  *a* " gives "  ", an italic "a" and " ". In a blank line `leading` is the
    // whole line and `trailing` is empty.
    const QString leading = line.left(begin), trailing = line.mid(end);
    QList<MarkdownRun> runs;
    appendRun(runs, leading, {});
    if (end > begin) {
        const QString body = line.mid(begin, end - begin);
        const std::optional<QList<MarkdownRun>> parsed = parseLine(body);
        if (parsed) {
            for (const MarkdownRun& run : *parsed)
                appendRun(runs, run.text, run);
        } else {
            appendRun(runs, body, {});
        }
    }
    appendRun(runs, trailing, {});
    return runs;
}

QString inlineMarkdownPlainText(const QString& text) {
    QStringList lines;
    // Empty parts are kept by split, so "a\n\nb" comes back with both of its breaks.
    for (const QString& line : text.split(u'\n')) {
        QString plain;
        for (const MarkdownRun& run : inlineMarkdownRuns(line))
            plain += run.text;
        lines << plain;
    }
    return lines.join(u'\n');
}

}  // namespace corvanel
