/*
 * Wraps ICU's pattern and matcher so that searches go through forEachMatch, which walks the
 * matches and hands each one to a callback. Collecting, finding the first, replacing and removing
 * are all built on it. Offsets count UTF-16 units in both ICU and Qt, so they need no conversion.
 */
#include "platform/text/IcuRegex.h"

#include <unicode/regex.h>

namespace corvanel {

struct IcuRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

IcuRegex::IcuRegex(const QString& pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const icu::UnicodeString source(reinterpret_cast<const char16_t*>(pattern.utf16()), int32_t(pattern.size()));
    const uint32_t icuFlags = (flags & CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, icuFlags, parseError, status));
    // A pattern that fails to compile leaves the pointer null, which isValid() reports and
    // forEachMatch checks.
    if (U_SUCCESS(status))
        impl_->pattern = std::move(compiled);
}

IcuRegex::~IcuRegex() = default;

bool IcuRegex::isValid() const { return impl_->pattern != nullptr; }

void IcuRegex::forEachMatch(QStringView text, const std::function<bool(const Match&)>& onMatch, qsizetype from,
                            qsizetype to) const {
    if (!impl_->pattern || text.size() > std::numeric_limits<int32_t>::max())
        return;
    if (to < 0 || to > text.size())
        to = text.size();
    // An empty range ends here, so even a pattern that can match the empty string finds nothing in
    // an empty text.
    if (from < 0 || from >= to)
        return;
    // A read-only alias: the text is not copied.
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return;
    // By ICU's default the region's edges act as text boundaries: ^ can match at from, and
    // lookbehind does not see what precedes it.
    matcher->region(int64_t(from), int64_t(to), status);
    if (U_FAILURE(status))
        return;
    const int32_t groupCount = matcher->groupCount();
    // Reused for each match, so a callback that keeps it must copy it.
    Match m;
    m.groups.resize(groupCount);
    while (matcher->find(status) && U_SUCCESS(status)) {
        m.start = matcher->start(status);
        m.end = matcher->end(status);
        // For (a)|(b) on "b", groups[0] is {-1, -1} and groups[1] is {0, 1}.
        for (int32_t g = 1; g <= groupCount; ++g)
            m.groups[g - 1] = {matcher->start(g, status), matcher->end(g, status)};
        if (U_FAILURE(status) || !onMatch(m))
            return;
    }
}

QList<IcuRegex::Match> IcuRegex::findAll(QStringView text) const {
    QList<Match> matches;
    forEachMatch(text, [&](const Match& m) {
        matches << m;
        return true;
    });
    return matches;
}

std::optional<IcuRegex::Match> IcuRegex::findFirst(QStringView text, qsizetype from) const {
    std::optional<Match> first;
    forEachMatch(
        text,
        [&](const Match& m) {
            first = m;
            return false;
        },
        from);
    return first;
}

QString IcuRegex::replaceEach(const QString& text,
                              const std::function<QString(const Match&)>& replacement) const {
    QString out;
    qsizetype copied = 0;
    bool any = false;
    forEachMatch(text, [&](const Match& m) {
        if (!any)
            out.reserve(text.size());
        any = true;
        // Offsets refer to the original text, so replacements of any length fit. Replacing \d+ by
        // "#" in "a1b22" appends "a#" and sets copied to 2, then appends "b#" and sets it to 5,
        // giving "a#b#".
        out += QStringView(text).sliced(copied, m.start - copied);
        out += replacement(m);
        copied = m.end;
        return true;
    });
    if (!any)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

QString IcuRegex::removeAll(const QString& text) const {
    return replaceEach(text, [](const Match&) { return QString(); });
}

}  // namespace corvanel
