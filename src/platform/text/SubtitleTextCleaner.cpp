/*
 * Reduces subtitle text to what should be shown: markup and control characters go, and character
 * references are decoded. cleanSubtitleText scans once and only trims text that needs nothing
 * else. Otherwise stripMarkup runs its passes in a fixed order, then control characters are
 * removed, line ends unified and the lines trimmed one by one. The compiled patterns are built
 * once and shared by the passes.
 */
#include "platform/text/SubtitleTextCleaner.h"

#include "platform/text/HtmlNamedEntities.h"
#include "platform/text/IcuRegex.h"

#include <QStringList>

namespace corvanel {
namespace {

// An element removed with its content: an opening that matches `open`, then
// (when `untilTagEnd`) everything up to the first ">", then the nearest
// closing that matches `close`. The same as the regular expression
// "open[^>]*>[\s\S]*?close", found without rescanning: once no opening can
// be completed, no later one can be either.
QString removeElements(const QString& text, const IcuRegex& open, const IcuRegex& close, bool untilTagEnd) {
    // With a pattern that did not compile, the text passes through unchanged.
    if (!open.isValid() || !close.isValid())
        return text;
    QString out;
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const auto opening = open.findFirst(text, pos);
        if (!opening)
            break;
        qsizetype contentStart = opening->end;
        if (untilTagEnd) {
            // The opening pattern stops before any attributes, so the content starts after the
            // next ">".
            const qsizetype gt = text.indexOf(u'>', opening->end);
            if (gt < 0)
                break;
            contentStart = gt + 1;
        }
        const auto closing = close.findFirst(text, contentStart);
        if (!closing)
            break;
        // Copies what lies between removals. In "a<!--x-->b" the opening is 1 to 5 and the closing
        // 6 to 9: "a" is copied, `copied` becomes 9, and "b" is added after the loop.
        out += QStringView(text).sliced(copied, opening->start - copied);
        copied = closing->end;
        pos = closing->end;
    }
    // A removal always ends past 0, so 0 means that nothing was removed and the original can be
    // returned.
    if (copied == 0)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

struct Patterns {
    IcuRegex commentOpen{QStringLiteral("<!--")};
    IcuRegex commentClose{QStringLiteral("-->")};
    IcuRegex rtOpen{QStringLiteral("<rt\\b")};
    IcuRegex rtClose{QStringLiteral("</rt\\s*>")};
    IcuRegex rpOpen{QStringLiteral("<rp\\b")};
    IcuRegex rpClose{QStringLiteral("</rp\\s*>")};
    // Matches times inside a cue such as "<00:01.500>" or "<00:00:01,5>"; the hours are optional.
    IcuRegex inlineTime{QStringLiteral("<\\d{1,2}:\\d{2}(?::\\d{2})?[.,]\\d{1,3}>")};
    // A letter must follow "<" or "</", so "a < b" and "<3" stay. Attributes may not contain "<"
    // or ">", which keeps a match from running into the next tag.
    IcuRegex tag{QStringLiteral("</?[A-Za-z][A-Za-z0-9.:_-]*(?:\\s[^<>]*)?/?>")};
    IcuRegex numericEntity{QStringLiteral("&#(x[0-9A-Fa-f]{1,6}|[0-9]{1,7});")};
    IcuRegex namedEntity{QStringLiteral("&([A-Za-z][A-Za-z0-9]{1,14});")};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

struct NamedEntity {
    QString name;
    QString replacement;
};

const QList<NamedEntity>& namedEntityReplacements() {
    // The order matters: "&amp;" must stay last, and its row is also what triggers
    // decodeNamedEntities in stripMarkup. "&amp;lt;" thus ends as the text "&lt;" and not as "<".
    static const QList<NamedEntity> table{
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&lrm;"), QString()},
        {QStringLiteral("&rlm;"), QString()},
        {QStringLiteral("&amp;"), QStringLiteral("&")},
    };
    return table;
}

// Whether `s` holds "<" directly followed by a character of `next`: every
// pattern starts so, and most text has no such pair at all.
bool hasTagStart(const QString& s, bool (*next)(QChar)) {
    // A "<" at the very end has no character after it and does not count; the bound also protects
    // the s[i + 1] below.
    for (qsizetype i = s.indexOf(u'<'); i >= 0 && i + 1 < s.size(); i = s.indexOf(u'<', i + 1))
        if (next(s[i + 1]))
            return true;
    return false;
}

// The other named references of HTML ("&eacute;", "&hellip;"); unknown
// names stay as written.
QString decodeNamedEntities(const QString& text) {
    return patterns().namedEntity.replaceEach(text, [&](const IcuRegex::Match& m) {
        if (const auto c = htmlNamedEntity(m.group(text, 1)))
            return QString(QChar(*c));
        return QStringView(text).sliced(m.start, m.end - m.start).toString();
    });
}

// Override blocks of SubStation Alpha text ("{\an8}", "{\i1}"): a "{" and
// a backslash up to the next "}".
QString removeOverrideBlocks(const QString& s) {
    QString out;
    qsizetype copied = 0;
    // The search resumes after the removed block, so "{\i1}Hi{\i0}" gives "Hi". A block without
    // "}" ends the loop and is kept, as is "{note}", which has no backslash.
    for (qsizetype open = s.indexOf(QLatin1String("{\\")); open >= 0; open = s.indexOf(QLatin1String("{\\"), open)) {
        const qsizetype close = s.indexOf(u'}', open);
        if (close < 0)
            break;
        out += QStringView(s).sliced(copied, open - copied);
        copied = open = close + 1;
    }
    if (copied == 0)
        return s;
    out += QStringView(s).sliced(copied);
    return out;
}

QString stripMarkup(QString s) {
    // Ruby readings must go with their content before the general tag pass, which would remove
    // only the tags and leave the reading in the text. References are decoded after the tags, so
    // "&lt;i&gt;" ends as a visible "<i>" and is not stripped.
    const Patterns& p = patterns();
    if (s.contains(QLatin1String("{\\")))
        s = removeOverrideBlocks(s);
    if (s.contains(QLatin1String("<!--")))
        s = removeElements(s, p.commentOpen, p.commentClose, false);
    if (s.contains(QLatin1String("<rt")))
        s = removeElements(s, p.rtOpen, p.rtClose, true);
    if (s.contains(QLatin1String("<rp")))
        s = removeElements(s, p.rpOpen, p.rpClose, true);
    if (hasTagStart(s, [](QChar c) { return c.isDigit(); }))
        s = p.inlineTime.removeAll(s);
    if (hasTagStart(s, [](QChar c) { return c == u'/' || (c.unicode() < 0x80 && c.isLetter()); }))
        s = p.tag.removeAll(s);
    if (s.contains(u'&')) {
        if (s.contains(QLatin1String("&#")))
            s = decodeNumericEntities(s);
        for (const NamedEntity& e : namedEntityReplacements()) {
            // "&amp;" goes last, so a decoded "&" never starts a reference.
            if (e.name == QLatin1String("&amp;") && s.contains(u'&'))
                s = decodeNamedEntities(s);
            s.replace(e.name, e.replacement, Qt::CaseInsensitive);
        }
    }
    return s;
}

}  // namespace

bool isSubtitleControlCharacter(char16_t c) {
    // Tab, line feed and carriage return are not in the set; cleanSubtitleText still needs the
    // last two to find the lines.
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

QString removingControlCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isSubtitleControlCharacter(c.unicode()))
            out += c;
    return out.size() == text.size() ? text : out;
}

// Takes the part between "&#" and ";": both "x41" and "65" give U+0041. Empty digits or a foreign
// character give nothing.
std::optional<char32_t> entityScalar(QStringView body) {
    const bool hex = body.startsWith(u'x') || body.startsWith(u'X');
    const QStringView digits = hex ? body.sliced(1) : body;
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        int d = -1;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        if (d < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + quint64(d);
        // Tested after each digit, so `value` is at most 0xFFFFFFFF before the next step and the
        // 64-bit arithmetic cannot overflow, however long the input.
        if (value > 0xFFFFFFFFULL)
            return std::nullopt;
    }
    // Surrogates and values above 0x10FFFF are not characters, so "&#xD800;" stays as written in
    // decodeNumericEntities.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return char32_t(value);
}

QString decodeNumericEntities(const QString& text) {
    // A reference that names no character is kept as written.
    return patterns().numericEntity.replaceEach(text, [&](const IcuRegex::Match& m) {
        if (const auto scalar = entityScalar(m.group(text, 1)))
            return QString::fromUcs4(&*scalar, 1);
        return QStringView(text).sliced(m.start, m.end - m.start).toString();
    });
}

QString cleanSubtitleText(const QString& text) {
    bool markup = false, control = false, carriageReturn = false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'<' || c == u'&' || c == u'{')
            markup = true;
        else if (c == u'\r')
            carriageReturn = true;
        else if (isSubtitleControlCharacter(c))
            control = true;
    }
    if (!markup && !control && !carriageReturn)
        return text.trimmed();

    QString s = markup ? stripMarkup(text) : text;
    // Tested again after decoding: a reference may have produced a control
    // character or a carriage return.
    s = removingControlCharacters(s);
    if (s.contains(u'\r')) {
        // Pairs are replaced first; otherwise "\r\n" would turn into two line breaks.
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(u'\r', u'\n');
    }
    QString out;
    out.reserve(s.size());
    // Lines are trimmed singly and empty ones dropped, so a line that held only markup leaves no
    // gap: "a\n\n b" becomes "a\nb". The views point into `s`, which must not change during the
    // loop.
    for (QStringView line : QStringView(s).split(u'\n')) {
        const QStringView t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (!out.isEmpty())
            out += u'\n';
        out += t;
    }
    return out;
}

}  // namespace corvanel
