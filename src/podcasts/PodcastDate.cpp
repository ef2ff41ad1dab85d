/*
 * Turns a feed's date text into a UTC instant by trying three readers, cheapest first. Two
 * hand-written parsers check characters at fixed positions and give up on the slightest
 * difference; what they refuse goes to a per-thread set of ICU formats. Each reader must consume
 * the whole text, so trailing characters make it fail instead of being ignored. The ICU stage also
 * remembers which format matched which text shape, and so carries state from one call to the next.
 */
#include "podcasts/PodcastDate.h"

#include <QHash>
#include <QTimeZone>
#include <cmath>
#include <memory>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <vector>

namespace corvanel {
namespace {

// Reads exactly n ASCII digits starting at `at`. The bounds test comes first, so callers may probe
// past the end of the text, and *value is written only on success.
bool digits(QStringView s, qsizetype at, qsizetype n, int* value) {
    if (at + n > s.size())
        return false;
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const QChar c = s[i];
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    *value = v;
    return true;
}

// yyyy-MM-ddTHH:mm:ss[.f+](Z|+HH:MM|-HH:MM): a time with a zone only, since
// a zoneless one would be read as local time.
std::optional<QDateTime> parseInternetDateTime(QStringView s) {
    int year, month, day, hour, minute, second;
    // Twenty is the 19 characters of date and time plus at least one for the zone, so every fixed
    // index here, and s[19] below, is in range.
    if (s.size() < 20 || !digits(s, 0, 4, &year) || s[4] != u'-' || !digits(s, 5, 2, &month) || s[7] != u'-' ||
        !digits(s, 8, 2, &day) || s[10] != u'T' || !digits(s, 11, 2, &hour) || s[13] != u':' ||
        !digits(s, 14, 2, &minute) || s[16] != u':' || !digits(s, 17, 2, &second))
        return std::nullopt;
    qsizetype i = 19;
    int millis = 0;
    if (s[i] == u'.') {
        ++i;
        const qsizetype start = i;
        // The scale runs 100, 10, 1, then 0, so digits past the third are consumed but add
        // nothing: ".5" gives 500 and ".1239" gives 123.
        int scale = 100;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            millis += (s[i].unicode() - u'0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (i < s.size() && s[i] == u'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        int oh, om;
        // The digit reads check their own bounds, but s[i + 3] needs the explicit size test before
        // it. "+02:30" gives 2 * 3600 + 30 * 60 = 9000 seconds.
        if (!digits(s, i + 1, 2, &oh) || i + 3 >= s.size() || s[i + 3] != u':' || !digits(s, i + 4, 2, &om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (s[i] == u'-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Text left over after the zone means this is another form.
    if (i != s.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The fields are local to the stated zone, so the offset is subtracted: 12:00 at +02:00
    // becomes 10:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

// The forms feeds write most, read without ICU: "[Www, ]d MMM yyyy HH:mm[:ss]
// [+hhmm|-hhmm|GMT]", "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd", with single
// blanks, English names as written, years from 1900 and an agreeing weekday.
// The fixed formats give these texts the same instant; anything else (other
// spacing, names, ranges) is left to them.
std::optional<QDateTime> parseCommonDateTime(QStringView s) {
    static constexpr char16_t kMonths[12][4] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    static constexpr char16_t kWeekdays[7][4] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    int year, month = 0, day, hour = 0, minute = 0, second = 0, offsetSeconds = 0, weekday = 0;
    qsizetype i = 0;
    // A dash after four digits settles on the ISO branch. Its size must then be exactly 10 or 19,
    // so a text with a fraction or a zone is refused here.
    if (s.size() >= 10 && digits(s, 0, 4, &year) && s[4] == u'-') {
        if (!digits(s, 5, 2, &month) || s[7] != u'-' || !digits(s, 8, 2, &day))
            return std::nullopt;
        if (s.size() != 10 && (s.size() != 19 || s[10] != u' ' || !digits(s, 11, 2, &hour) || s[13] != u':' ||
                               !digits(s, 14, 2, &minute) || s[16] != u':' || !digits(s, 17, 2, &second)))
            return std::nullopt;
    } else {
        // The weekday is optional. When it is there, the day starts at index 5, after "Www, ";
        // otherwise it starts at 0.
        if (s.size() > 5 && s[3] == u',' && s[4] == u' ') {
            for (int w = 0; w < 7; ++w) {
                if (s.first(3) == QStringView(kWeekdays[w], 3))
                    weekday = w + 1;
            }
            if (weekday == 0)
                return std::nullopt;
            i = 5;
        }
        // The day has one digit when a blank follows its first character: "6 Jan" takes 1 and "06
        // Jan" takes 2.
        const qsizetype dayDigits = (i + 1 < s.size() && s[i + 1] == u' ') ? 1 : 2;
        if (!digits(s, i, dayDigits, &day))
            return std::nullopt;
        i += dayDigits;
        // From the blank after the day, " MMM yyyy HH:mm" is 1 + 3 + 1 + 4 + 1 + 5 = 15
        // characters. Testing that length first keeps the indexes that follow in range.
        if (i + 15 > s.size() || s[i] != u' ' || s[i + 4] != u' ' || !digits(s, i + 5, 4, &year) ||
            s[i + 9] != u' ' || !digits(s, i + 10, 2, &hour) || s[i + 12] != u':' || !digits(s, i + 13, 2, &minute))
            return std::nullopt;
        for (int m = 0; m < 12; ++m) {
            if (s.sliced(i + 1, 3) == QStringView(kMonths[m], 3))
                month = m + 1;
        }
        if (month == 0)
            return std::nullopt;
        i += 15;
        // An incomplete seconds part such as ":5" skips this block and is then refused below,
        // because its colon is not the blank expected before a zone.
        if (i + 3 <= s.size() && s[i] == u':') {
            if (!digits(s, i + 1, 2, &second))
                return std::nullopt;
            i += 3;
        }
        if (i < s.size()) {
            if (s[i] != u' ')
                return std::nullopt;
            const QStringView zone = s.sliced(i + 1);
            int oh, om;
            // No zone at all leaves the offset at 0, so the time is taken as UTC, the same as
            // "GMT".
            if (zone.size() == 5 && (zone[0] == u'+' || zone[0] == u'-') && digits(zone, 1, 2, &oh) &&
                digits(zone, 3, 2, &om) && oh <= 23 && om <= 59)
                offsetSeconds = (oh * 3600 + om * 60) * (zone[0] == u'-' ? -1 : 1);
            else if (zone != u"GMT")
                return std::nullopt;
        }
    }
    if (year < 1900 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    // QDate numbers Monday as 1, which matches w + 1 above. A weekday of 0 means none was given,
    // as in the ISO branch, and skips the comparison.
    if (!date.isValid() || (weekday != 0 && date.dayOfWeek() != weekday))
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC).addSecs(-offsetSeconds);
}

// The 21 fixed formats, built once per thread: ICU formatters are not
// shareable between threads while parsing.
class FixedFormats {
public:
    // The order of the patterns is their priority, since parse() takes the first that fits. For
    // each base the two endings with a zone come before the bare one.
    FixedFormats() {
        static const char* const bases[] = {
            "EEE, d MMM yyyy HH:mm:ss", "EEE, d MMM yyyy HH:mm", "d MMM yyyy HH:mm:ss", "d MMM yyyy HH:mm",
            "yyyy-MM-dd'T'HH:mm:ss",    "yyyy-MM-dd HH:mm:ss",   "yyyy-MM-dd",
        };
        static const char* const endings[] = {" Z", " zzz", ""};
        const icu::Locale posix("en_US_POSIX");
        for (const char* base : bases) {
            for (const char* ending : endings) {
                UErrorCode status = U_ZERO_ERROR;
                const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(std::string(base) + ending);
                auto format = std::make_unique<icu::SimpleDateFormat>(pattern, posix, status);
                // A pattern ICU refuses is left out, so an index counts the formats kept and not
                // the patterns listed.
                if (U_FAILURE(status))
                    continue;
                // UTC applies to texts that name no zone. The format takes ownership of the zone
                // object.
                format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
                // Strict parsing refuses out-of-range fields, such as 32 January, instead of
                // rolling them over into the next month.
                format->setLenient(false);
                formats_.push_back(std::move(format));
            }
        }
    }

    // A feed writes its dates one or two ways, and a failed ICU parse costs
    // as much as a good one: the format that first matched a text of the same
    // shape is tried first, then the others in their order.
    std::optional<QDateTime> parse(QStringView text) {
        // The narrowing to 32 bits loses nothing, because the caller refuses texts longer than 200
        // characters.
        const icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        const QString key = shape(text);
        const auto known = matched_.constFind(key);
        // The remembered format is only a hint: if it fails on this text, the loop below tries all
        // the others.
        if (known != matched_.constEnd()) {
            if (auto found = parseWith(*known, value))
                return found;
        }
        for (int i = 0; i < int(formats_.size()); ++i) {
            if (known != matched_.constEnd() && i == *known)
                continue;
            if (auto found = parseWith(i, value)) {
                // Emptying the whole table keeps its memory bounded for the life of the thread. It
                // also invalidates `known`, which is harmless only because the function returns
                // right after.
                if (matched_.size() >= kMaximumShapes)
                    matched_.clear();
                matched_.insert(key, i);
                return found;
            }
        }
        return std::nullopt;
    }

private:
    static constexpr qsizetype kMaximumShapes = 64;

    // Digits and letters stand for their class; the rest is kept.
    static QString shape(QStringView text) {
        // "Sat, 06 Jan 2024" becomes "aaa, 00 aaa 0000". The length is kept, so one-digit and
        // two-digit days are different shapes. The loop writes every character, which is why the
        // buffer can start uninitialized.
        QString key(text.size(), Qt::Uninitialized);
        QChar* out = key.data();
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            *out++ = (u >= u'0' && u <= u'9') ? QChar(u'0') : c.isLetter() ? QChar(u'a') : c;
        }
        return key;
    }

    std::optional<QDateTime> parseWith(int index, const icu::UnicodeString& value) const {
        icu::ParsePosition position(0);
        const UDate millis = formats_[size_t(index)]->parse(value, position);
        // The returned number alone cannot show failure, because 0 is also a real instant, so the
        // position is examined. A format that stops early, such as a date pattern on a text that
        // also has a time, is refused by the length test.
        if (position.getErrorIndex() >= 0 || position.getIndex() != value.length() || !std::isfinite(millis))
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(millis), Qt::UTC);
    }

    // Maps a text shape to an index into formats_.
    QHash<QString, int> matched_;
private:
    // Filled only by the constructor, so the indexes held in matched_ stay valid.
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> formats_;
};

}  // namespace

std::optional<QDateTime> parsePodcastDate(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // The length limit bounds the work a malformed feed can cause in the parsers below.
    if (trimmed.isEmpty() || trimmed.size() > 200)
        return std::nullopt;
    if (auto internet = parseInternetDateTime(trimmed))
        return internet;
    if (auto common = parseCommonDateTime(trimmed))
        return common;
    // Built when a thread first meets a text both quick parsers refuse; threads that never do so
    // pay nothing.
    thread_local FixedFormats formats;
    return formats.parse(trimmed);
}

}  // namespace corvanel
