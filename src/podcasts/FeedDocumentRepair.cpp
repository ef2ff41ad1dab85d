/*
 * Rewrites the bytes of a feed for a strict XML reader. Steps that may reallocate the data come
 * first, then the declaration decides how bytes from 0x80 up are read, and one scan walks the
 * rest. The scan passes plain runs by and hands each change to a LazyOutput, which copies the
 * source text between changes, so changes must arrive in ascending order. References go to a
 * helper that needs the entity names collected before the scan. Text in another declared encoding
 * that Qt decodes without error goes through the same function a second time.
 */
#include "podcasts/FeedDocumentRepair.h"

#include "platform/text/HtmlNamedEntities.h"

#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace corvanel {
namespace {

// windows-1252 0x80...0x9F; the rest of the range is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// The size of c picks 1 to 4 bytes: 0xE9 becomes C3 A9 and 0x2026 becomes E2 80 A6. Surrogates are
// not checked here, so the caller must not pass them.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// Byte 0x85 takes entry 5 of the table, 0x2026, while 0xE9 is its own code point. The five bytes
// windows-1252 leaves undefined become U+FFFD.
void appendWindows1252(QByteArray& out, unsigned char b) {
    if (b < 0x80)
        out.append(char(b));
    else if (b < 0xA0)
        appendUtf8(out, kWindows1252High[b - 0x80]);
    else
        appendUtf8(out, b);
}

// Length of the well-formed UTF-8 sequence at p (1...4), or 0.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    // Read without a check, so p must lie before end.
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int n = 0;
    char32_t min = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
        c = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data counts as malformed, and the caller then converts
    // its first byte alone.
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80. The other tests
    // refuse surrogates, such as ED A0 80 for 0xD800, and values past 0x10FFFF.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

// The repaired document, built only from the first byte that changes: a
// well-formed feed is returned as it came, without a copy.
class LazyOutput {
public:
    explicit LazyOutput(const QByteArray& source)
        : source_(source), copied_(reinterpret_cast<const unsigned char*>(source.constData())) {}

    // Bytes [from, to) of the source become `text`.
    void replace(const unsigned char* from, const unsigned char* to, QByteArrayView text) {
        if (!changed_) {
            // Repairs mostly lengthen the text, so some growth is reserved: 3200 source bytes
            // reserve 3200 + 100 + 64.
            out_.reserve(source_.size() + source_.size() / 32 + 64);
            changed_ = true;
        }
        // For "a&b" with the "&" replaced, this appends "a", then "&amp;", and leaves copied_ at
        // "b" for the next call or finish(). A `from` before copied_ would give a negative length.
        out_.append(reinterpret_cast<const char*>(copied_), from - copied_);
        out_.append(text);
        copied_ = to;
    }
    void replaceWindows1252(const unsigned char* at) {
        QByteArray bytes;
        appendWindows1252(bytes, *at);
        replace(at, at + 1, bytes);
    }
    QByteArray finish() {
        if (!changed_)
            return source_;
        const auto* end = reinterpret_cast<const unsigned char*>(source_.constData()) + source_.size();
        out_.append(reinterpret_cast<const char*>(copied_), end - copied_);
        // Moves the buffer out, so finish() is called once, as the last step.
        return std::move(out_);
    }

private:
    // A reference, not a copy: the source must outlive this object and keep its buffer, as copied_
    // and the caller's pointers point into it.
    const QByteArray& source_;
    const unsigned char* copied_;
    QByteArray out_;
    bool changed_ = false;
};

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Looser than XML's own rule for names: a leading digit passes, and so does any byte from 0x80 up,
// since names are scanned before their bytes are converted.
bool isNameByte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-' ||
           b == '.' || b == ':' || b >= 0x80;
}

bool isBlank(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

bool startsWith(const unsigned char* p, const unsigned char* end, const char* text) {
    const std::size_t n = std::strlen(text);
    return std::size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
}

// The value of the encoding pseudo-attribute of an XML declaration, lower-cased.
QByteArray declaredEncoding(const QByteArray& declaration) {
    // An absent or malformed encoding gives an empty result, which isUtf8Name() takes as UTF-8.
    // From encoding = 'ISO-8859-1' comes "iso-8859-1".
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    while (i < declaration.size() && isBlank(uchar(declaration[i])))
        ++i;
    if (i >= declaration.size() || declaration[i] != '=')
        return {};
    ++i;
    while (i < declaration.size() && isBlank(uchar(declaration[i])))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return {};
    const char quote = declaration[i];
    const qsizetype close = declaration.indexOf(quote, i + 1);
    if (close < 0)
        return {};
    return declaration.mid(i + 1, close - i - 1).trimmed().toLower();
}

// These names switch the UTF-8 check off: each byte from 0x80 up is then converted by itself, so
// C3 A9 becomes two characters.
bool isSingleByteWesternName(const QByteArray& name) {
    return name == "windows-1252" || name == "cp1252" || name == "iso-8859-1" || name == "iso8859-1" ||
           name == "latin1" || name == "latin-1" || name == "us-ascii" || name == "ascii" || name == "iso-8859-15";
}

bool isUtf8Name(const QByteArray& name) { return name.isEmpty() || name == "utf-8" || name == "utf8"; }

// Names declared by <!ENTITY ...> in an internal subset: those stay references.
QSet<QByteArray> declaredEntityNames(const QByteArray& text) {
    QSet<QByteArray> names;
    const qsizetype doctype = text.indexOf("<!DOCTYPE");
    if (doctype < 0)
        return names;
    qsizetype at = doctype;
    while ((at = text.indexOf("<!ENTITY", at)) >= 0) {
        qsizetype i = at + 8;
        while (i < text.size() && isBlank(uchar(text[i])))
            ++i;
        if (i < text.size() && text[i] == '%')
            break;  // parameter entities: not ours to judge
        const qsizetype start = i;
        while (i < text.size() && isNameByte(uchar(text[i])))
            ++i;
        // Stored as raw bytes of the source, the same form in which repairReference() looks them
        // up.
        if (i > start)
            names.insert(text.mid(start, i - start));
        at = i;
    }
    return names;
}

// Leaves the reference starting at p (a "&") as the reader can take it, or
// rewrites it; returns the bytes consumed.
qsizetype repairReference(const unsigned char* p, const unsigned char* end, const QSet<QByteArray>& declared,
                          LazyOutput& out) {
    const unsigned char* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        const bool hex = q < end && (*q == 'x' || *q == 'X');
        if (hex)
            ++q;
        const unsigned char* digits = q;
        char32_t value = 0;
        bool overflow = false;
        // The digit limit bounds the scan. The overflow flag stays set once the value passes
        // 0x10FFFF, which happens before 32 bits can wrap, so a wrapped value is not mistaken for
        // a small one.
        while (q < end && q - digits < 10 &&
               ((*q >= '0' && *q <= '9') || (hex && ((*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F'))))) {
            // Setting bit 0x20 lower-cases a letter: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
            const int d = *q <= '9' ? *q - '0' : (*q | 0x20) - 'a' + 10;
            value = value * (hex ? 16 : 10) + char32_t(d);
            overflow = overflow || value > 0x10FFFF;
            ++q;
        }
        // "&#233;" is kept and 6 bytes are consumed. "&#0;" names a character XML forbids, so its
        // "&" is escaped and the rest becomes plain text.
        if (q > digits && q < end && *q == ';' && !overflow && isXmlChar(value))
            return q + 1 - p;
        out.replace(p, p + 1, "&amp;");
        return 1;
    }
    const unsigned char* name = q;
    while (q < end && q - name < 32 && isNameByte(*q) && *q != ':')
        ++q;
    if (q > name && q < end && *q == ';') {
        const QByteArray entity(reinterpret_cast<const char*>(name), q - name);
        static const QSet<QByteArray> predefined{"amp", "lt", "gt", "quot", "apos"};
        if (predefined.contains(entity))
            return q + 1 - p;
        // A declared name stays, its bytes read in the document's encoding
        // as the declaration's were.
        if (declared.contains(entity))
            return 1;
        std::optional<char16_t> c;
        if (entity == "nbsp")
            c = u'\u00A0';
        else
            c = htmlNamedEntity(QString::fromLatin1(entity));
        if (c) {
            // A numeric reference needs no declaration: "&nbsp;" becomes "&#160;". The whole
            // reference is replaced, so all its bytes are consumed.
            out.replace(p, q + 1, "&#" + QByteArray::number(int(*c)) + ';');
            return q + 1 - p;
        }
    }
    // Only the "&" is consumed, so the main loop still examines what follows, which may hold
    // another "&", a "<" or bytes to convert. "AT&T" becomes "AT&amp;T".
    out.replace(p, p + 1, "&amp;");
    return 1;
}

}  // namespace

QByteArray repairFeedDocument(const QByteArray& input) {
    QByteArray data = input;
    // UTF-16 and UTF-32 come only with a byte-order mark.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        const bool little = data.startsWith("\xFF\xFE");
        QStringDecoder decoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString text = decoder(QByteArrayView(data).sliced(2));
        data = text.toUtf8();
    }
    // Control bytes no XML text may hold go first, so that a declaration
    // they split is found as the reader will find it.
    const auto isDropped = [](char c) { return uchar(c) < 0x20 && !isBlank(uchar(c)); };
    // `data` still shares the caller's buffer unless it was decoded above; testing first avoids
    // the copy removeIf() would make of a document with nothing to drop.
    if (std::any_of(data.cbegin(), data.cend(), isDropped))
        data.removeIf(isDropped);
    // These pointers hold only while `data` is not modified, so nothing below may change it.
    const auto* begin = reinterpret_cast<const unsigned char*>(data.constData());
    const unsigned char* end = begin + data.size();
    const unsigned char* p = begin;
    // Blanks, byte-order marks and control bytes (a NUL, say) before the
    // declaration go, so that it is found and what it declares is read.
    while (p < end) {
        if (startsWith(p, end, "\xEF\xBB\xBF"))
            p += 3;
        else if (*p <= 0x20)
            ++p;
        else
            break;
    }

    LazyOutput out(data);
    if (p != begin)
        out.replace(begin, p, {});

    bool singleByte = false;
    if (startsWith(p, end, "<?xml")) {
        const qsizetype close = data.indexOf("?>", p - begin);
        // A declaration without its "?>" is not interpreted; it is scanned as ordinary text and
        // the bytes are read as UTF-8.
        if (close >= 0) {
            const QByteArray declaration = data.mid(p - begin, close + 2 - (p - begin));
            const QByteArray encoding = declaredEncoding(declaration);
            singleByte = isSingleByteWesternName(encoding);
            if (!isUtf8Name(encoding) && !singleByte) {
                // Another encoding the reader may know; else the bytes are
                // taken as UTF-8 with windows-1252 for what is not.
                QStringDecoder decoder(encoding.constData());
                if (decoder.isValid()) {
                    const QString text = decoder(QByteArrayView(p, end - p));
                    if (!decoder.hasError()) {
                        QByteArray converted = text.toUtf8();
                        const qsizetype declEnd = converted.indexOf("?>");
                        QByteArray rest = declEnd >= 0 ? converted.mid(declEnd + 2) : converted;
                        // The old declaration is cut off and a UTF-8 one put in front, so the
                        // second call finds a UTF-8 name and cannot come back here. Whatever `out`
                        // had gathered is dropped.
                        return repairFeedDocument(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + rest);
                    }
                }
            }
            static const QByteArray utf8Declaration("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
            // The comparison is exact: a declaration with other quotes, letter case or attributes
            // is replaced as well.
            if (declaration != utf8Declaration)
                out.replace(p, begin + close + 2, utf8Declaration);
            p = begin + close + 2;
        }
    }

    // Collected over the whole document up front, because the scan must know the declared names
    // before it meets a reference.
    const QSet<QByteArray> declared = declaredEntityNames(data);
    while (p < end) {
        const unsigned char b = *p;
        if (b == '&') {
            p += repairReference(p, end, declared, out);
            continue;
        }
        if (b == '<') {
            const char* closing = nullptr;
            if (startsWith(p, end, "<![CDATA["))
                closing = "]]>";
            else if (startsWith(p, end, "<!--"))
                closing = "-->";
            if (closing) {
                // Starting 4 bytes in keeps the dashes of "<!--" from counting as part of its own
                // "-->". Both closing marks are 3 bytes long, hence close + 3; an unclosed section
                // runs to the end.
                const qsizetype close = data.indexOf(closing, p - begin + 4);
                const unsigned char* stop = close < 0 ? end : begin + close + 3;
                // Kept as is but for the encoding.
                for (const unsigned char* q = p; q < stop;) {
                    if (*q < 0x80) {
                        ++q;
                        continue;
                    }
                    // Passing `end` instead of `stop` does no harm: a closed section ends in
                    // ASCII, which no multi-byte sequence can contain.
                    const int n = singleByte ? 0 : utf8SequenceLength(q, end);
                    if (n == 0) {
                        out.replaceWindows1252(q);
                        ++q;
                    } else {
                        q += n;
                    }
                }
                p = stop;
                continue;
            }
        }
        if (b < 0x20 && !isBlank(b)) {
            out.replace(p, p + 1, {});  // a control character no XML text may hold
            ++p;
            continue;
        }
        // The run starts behind p, so a "<" that opens neither CDATA nor a comment is stepped
        // over; starting at p would stop on it again and the loop would not advance.
        if (b < 0x80) {
            // Runs of plain ASCII are kept in one piece.
            const unsigned char* q = p + 1;
            while (q < end && *q < 0x80 && *q != '&' && *q != '<' && (*q >= 0x20 || isBlank(*q)))
                ++q;
            p = q;
            continue;
        }
        const int n = singleByte ? 0 : utf8SequenceLength(p, end);
        if (n == 0) {
            out.replaceWindows1252(p);
            ++p;
        } else {
            p += n;
        }
    }
    return out.finish();
}

}  // namespace corvanel
