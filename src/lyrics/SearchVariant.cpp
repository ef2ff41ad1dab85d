/*
 * Turns a track's title, artist and optional file name into an ordered list of title and artist
 * pairs to look up. makeSearchVariants gathers cleaned candidates for each side, pairs every title
 * with every artist, then adds three case forms of the names as given. Both the candidate lists
 * and the pair list skip repeats, so a text keeps the place of its first appearance. The regular
 * expressions are built once, on first use, and shared by later calls.
 */
#include "lyrics/SearchVariant.h"

#include "platform/text/IcuRegex.h"
#include "transcription/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace corvanel {
namespace {

const QString kSuffixTags = QStringLiteral("(TV|Anime|Movie|Radio|Album|Single|Full)\\s*(Size|Edit|Ver\\.?|Version)?");
// Full-width brackets are listed because tags are stripped from the raw text, before
// cleanSearchText folds its width. Opening and closing kinds are not matched up, so "(TV Size】"
// counts as a tag too.
const QString kOpening = QStringLiteral("[\\(\\[\\{（【]");
const QString kClosing = QStringLiteral("[\\)\\]\\}）】]");

struct Patterns {
    // A separator must follow the digits: "01 - Song" becomes "Song", while "99Songs" and "1999
    // Song" stay whole. "7 Rings" does lose its number, which is why the full title is kept as a
    // candidate as well.
    IcuRegex trackNumber{QStringLiteral("^\\s*(\\d{1,3}[\\s._-]+|disc\\s*\\d+[\\s._-]+track\\s*\\d+[\\s._-]+)"),
                         IcuRegex::CaseInsensitive};
    IcuRegex dashTag{QStringLiteral("\\s*[-_]\\s*") + kSuffixTags + QStringLiteral("\\s*$"), IcuRegex::CaseInsensitive};
    IcuRegex bracketTag{QStringLiteral("\\s*") + kOpening + QStringLiteral("\\s*") + kSuffixTags +
                            QStringLiteral("\\s*") + kClosing + QStringLiteral("\\s*$"),
                        IcuRegex::CaseInsensitive};
    IcuRegex japaneseTag{QStringLiteral("\\s*") + kOpening +
                             QStringLiteral("\\s*(アニメ|テレビ|映画|劇場版|フル|ショート)\\s*(サイズ|版|ver\\.?)?\\s*") +
                             kClosing + QStringLiteral("\\s*$"),
                         IcuRegex::CaseInsensitive};
    IcuRegex extension{QStringLiteral("\\.(mp3|m4a|aac|flac|alac|wav|aiff?)$"), IcuRegex::CaseInsensitive};
    // The word-like markers need the start of the text or white space before
    // them, so that "Loft Tales" or "Daft Punk" keep their names.
    IcuRegex featuring{QStringLiteral("((^|\\s+)(feat\\.?|ft\\.?|featuring|with|w/)|\\s*(／|、|&|×| x ))\\s+.+$"),
                       IcuRegex::CaseInsensitive};
    IcuRegex whiteSpaceRun{QStringLiteral("[\\s]+")};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

QString replaceAll(const IcuRegex& regex, const QString& text, const QString& replacement) {
    return regex.replaceEach(text, [&](const IcuRegex::Match&) { return replacement; });
}

// Each pattern is tied to the end of the text, so the order matters. "Song (TV Size) - Full" loses
// the dash tag, then the bracket tag, and gives "Song"; "Song - TV Size (Full)" loses only the
// bracket and gives "Song - TV Size".
QString stripSuffixTags(const QString& text) {
    const Patterns& p = patterns();
    return p.japaneseTag.removeAll(p.bracketTag.removeAll(p.dashTag.removeAll(text)));
}

bool containsEquivalent(const QStringList& list, const QString& text) {
    return std::any_of(list.begin(), list.end(), [&](const QString& s) { return text::canonicallyEqual(s, text); });
}

// Cleans before comparing, so "A_B" and "A B" make one entry; blank text adds nothing.
void appendCandidate(QStringList& list, const QString& raw) {
    const std::optional<QString> cleaned = cleanSearchText(raw);
    if (cleaned && !containsEquivalent(list, *cleaned))
        list << *cleaned;
}

// Copies the UTF-16 units, so the result outlives the temporary ICU string it is made from.
QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

// Case mappings of the root locale: the same result for every user.
QString capitalized(const QString& s) { return fromIcu(toIcu(s).toTitle(nullptr, icu::Locale::getRoot())); }
QString lowercased(const QString& s) { return fromIcu(toIcu(s).toLower(icu::Locale::getRoot())); }
QString uppercased(const QString& s) { return fromIcu(toIcu(s).toUpper(icu::Locale::getRoot())); }

}  // namespace

QString halfWidthNormalized(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // The full-width block runs parallel to ASCII at a distance of 0xFEE0: U+FF21 becomes
        // 0x41, "A". One unit replaces one unit, so the length stays the same.
        if (u == 0x3000)
            c = QChar(u' ');
        else if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFEE0));
    }
    return out;
}

std::optional<QString> cleanSearchText(const QString& text) {
    // Folding comes first because it can produce "_" and spaces that the next steps must see: "Ａ＿
    // Ｂ" becomes "A_ B", then "A  B", then "A B".
    QString s = halfWidthNormalized(text);
    s.replace(u'_', u' ');
    s = replaceAll(patterns().whiteSpaceRun, s, QStringLiteral(" ")).trimmed();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

QStringList titleSearchCandidates(const QString& title, const std::optional<QString>& fileName) {
    const Patterns& p = patterns();
    QStringList list;
    const QString withoutNumber = p.trackNumber.removeAll(title);
    // "01 - Song (TV Size)" gives, in this order, itself, "Song (TV Size)", "01 - Song" and
    // "Song".
    appendCandidate(list, title);
    appendCandidate(list, withoutNumber);
    appendCandidate(list, stripSuffixTags(title));
    appendCandidate(list, stripSuffixTags(withoutNumber));
    if (fileName) {
        // The extension has to go before the tags, which are only found at the very end: "Song
        // (Full).mp3" becomes "Song (Full)", then "Song".
        const QString base = p.trackNumber.removeAll(p.extension.removeAll(*fileName));
        appendCandidate(list, base);
        appendCandidate(list, stripSuffixTags(base));
    }
    return list;
}

QStringList artistSearchCandidates(const QString& artist) {
    QStringList list;
    appendCandidate(list, artist);
    // Cuts from the marker to the end: "A feat. B" gives "A". When nothing is left, as with "feat.
    // B", only the full artist remains.
    appendCandidate(list, patterns().featuring.removeAll(artist));
    return list;
}

void appendSearchVariant(const QString& title, const QString& artist, QList<SearchVariant>& variants) {
    const QString t = title.trimmed();
    const QString a = artist.trimmed();
    if (t.isEmpty() || a.isEmpty())
        return;
    for (const SearchVariant& v : variants) {
        if (text::canonicallyEqual(v.title, t) && text::canonicallyEqual(v.artist, a))
            return;
    }
    variants << SearchVariant{t, a};
}

QList<SearchVariant> makeSearchVariants(const QString& title, const QString& artist,
                                        const std::optional<QString>& fileName) {
    const QStringList titles = titleSearchCandidates(title, fileName);
    const QStringList artists = artistSearchCandidates(artist);
    QList<SearchVariant> variants;
    if (titles.isEmpty() || artists.isEmpty())
        return variants;  // nothing searchable: no case forms of junk either
    // Titles form the outer loop, so each title is tried with both artist forms before the next
    // title. Six titles and two artists make at most 12 pairs, and the case forms bring that to
    // 15.
    for (const QString& t : titles) {
        for (const QString& a : artists)
            appendSearchVariant(t, a, variants);
    }
    // These start from the names as given, not from the candidates, so underscores, track numbers
    // and tags stay in. A form equal to an earlier pair is dropped.
    appendSearchVariant(capitalized(title), capitalized(artist), variants);
    appendSearchVariant(lowercased(title), lowercased(artist), variants);
    appendSearchVariant(uppercased(title), uppercased(artist), variants);
    return variants;
}

}  // namespace corvanel
