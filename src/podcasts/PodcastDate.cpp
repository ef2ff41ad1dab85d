#include "podcasts/PodcastDate.h"

#include <QTimeZone>
#include <cmath>
#include <memory>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <vector>

namespace corvanel {
namespace {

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
    if (s.size() < 20 || !digits(s, 0, 4, &year) || s[4] != u'-' || !digits(s, 5, 2, &month) || s[7] != u'-' ||
        !digits(s, 8, 2, &day) || s[10] != u'T' || !digits(s, 11, 2, &hour) || s[13] != u':' ||
        !digits(s, 14, 2, &minute) || s[16] != u':' || !digits(s, 17, 2, &second))
        return std::nullopt;
    qsizetype i = 19;
    int millis = 0;
    if (s[i] == u'.') {
        ++i;
        const qsizetype start = i;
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
        if (!digits(s, i + 1, 2, &oh) || i + 3 >= s.size() || s[i + 3] != u':' || !digits(s, i + 4, 2, &om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (s[i] == u'-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

// The 21 fixed formats, built once per thread: ICU formatters are not
// shareable between threads while parsing.
class FixedFormats {
public:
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
                if (U_FAILURE(status))
                    continue;
                format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
                format->setLenient(false);
                formats_.push_back(std::move(format));
            }
        }
    }

    std::optional<QDateTime> parse(QStringView text) const {
        const icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        for (const auto& format : formats_) {
            icu::ParsePosition position(0);
            const UDate millis = format->parse(value, position);
            if (position.getErrorIndex() >= 0 || position.getIndex() != value.length())
                continue;
            if (!std::isfinite(millis))
                continue;
            return QDateTime::fromMSecsSinceEpoch(qint64(millis), Qt::UTC);
        }
        return std::nullopt;
    }

private:
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> formats_;
};

}  // namespace

std::optional<QDateTime> parsePodcastDate(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 200)
        return std::nullopt;
    if (auto internet = parseInternetDateTime(trimmed))
        return internet;
    thread_local const FixedFormats formats;
    return formats.parse(trimmed);
}

}  // namespace corvanel
