#include "model/TextSanitizers.h"

#include "platform/text/SubtitleTextCleaner.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace corvanel {

namespace {

// Qt's grapheme finder can report a boundary between the two halves of a
// surrogate pair (seen after some Indic letters): never cut a pair.
qsizetype outsidePair(const QString& text, qsizetype position) {
    if (position > 0 && position < text.size() && text[position - 1].isHighSurrogate() &&
        text[position].isLowSurrogate())
        return position - 1;
    return position;
}

}  // namespace

QString leftGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
        ++seen;
    }
    return text.left(outsidePair(text, position));
}

namespace {

constexpr int kMaxFileNameCharacters = 200;

bool isForbiddenInFileName(QChar c) {
    // Control characters and the Unicode line and paragraph separators too:
    // a tag's line break must not reach a file name.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 || c.unicode() == 0x2029)
        return true;
    // A byte-order mark at the start is dropped by UTF-8 decoding, and
    // noncharacters are no text: either would make a name that reads back as
    // another one.
    if (c.unicode() == 0xFEFF || c.isNonCharacter())
        return true;
    switch (c.unicode()) {
        case u':':
        case u'/':
        case u'\\':
        case u'?':
        case u'%':
        case u'*':
        case u'|':
        case u'"':
        case u'<':
        case u'>':
        case u'\0':
            return true;
        default:
            return false;
    }
}

// `text` without its last user-perceived character.
QString dropLastGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return text.left(outsidePair(text, std::max<qsizetype>(previous, 0)));
}

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

}  // namespace

std::optional<QString> sanitizedLineText(const QString& text) {
    const QString trimmed = text.trimmed();
    // The cache writes a line's translation right after its time tag with this marker.
    if (trimmed.startsWith(QLatin1String("[tr]"), Qt::CaseInsensitive))
        return std::nullopt;
    return cleanSubtitleText(trimmed);
}

QString sanitizedFileName(const QString& text) {
    // Trim first: a name of only blanks and line breaks is no name at all.
    QString result = text.trimmed();
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result[i];
        if (c.isHighSurrogate() && i + 1 < result.size() && result[i + 1].isLowSurrogate()) {
            ++i;  // a whole pair
            continue;
        }
        // A lone surrogate has no UTF-8 form: the name could not be written.
        if (isForbiddenInFileName(c) || c.isSurrogate())
            result[i] = QLatin1Char('_');
    }
    result = result.trimmed();
    qsizetype start = 0;
    qsizetype end = result.size();
    while (start < end && result[start] == QLatin1Char('.'))
        ++start;
    while (end > start && result[end - 1] == QLatin1Char('.'))
        --end;
    result = result.mid(start, end - start);
    // Cheap check first: 200 UTF-16 units can never exceed 200 characters.
    if (result.size() > kMaxFileNameCharacters)
        result = leftGraphemes(result, kMaxFileNameCharacters);
    return result.isEmpty() ? QStringLiteral("Unknown") : result;
}

QString boundedFileName(QStringList parts, const QString& separator, const QString& extension, int maxBytes) {
    QList<qsizetype> sizes;
    qsizetype total = utf8Size(extension) + utf8Size(separator) * std::max<qsizetype>(parts.size() - 1, 0);
    for (const QString& part : parts) {
        sizes << utf8Size(part);
        total += sizes.last();
    }
    while (total > maxBytes) {
        const auto longest = std::max_element(sizes.begin(), sizes.end());
        if (longest == sizes.end() || *longest == 0)
            break;  // only the separators and extension are left
        const qsizetype index = longest - sizes.begin();
        parts[index] = dropLastGrapheme(parts[index]);
        const qsizetype size = utf8Size(parts[index]);
        total -= sizes[index] - size;
        sizes[index] = size;
    }
    return parts.join(separator) + extension;
}

QString lyricsFileName(const QString& artist, const QString& title) {
    return boundedFileName({sanitizedFileName(artist), sanitizedFileName(title)}, QStringLiteral(" - "),
                           QStringLiteral(".lrc"));
}

QString singleLineDisplayText(const QString& text, qsizetype maxLength) {
    QString out;
    out.reserve(std::min(text.size(), maxLength));
    for (QChar c : text) {
        if (out.size() >= maxLength)
            break;
        const auto category = c.category();
        const bool control = category == QChar::Other_Control || c == QChar::LineSeparator ||
                             c == QChar::ParagraphSeparator;
        out.append(control ? QChar(u' ') : c);
    }
    return out;
}

}  // namespace corvanel
