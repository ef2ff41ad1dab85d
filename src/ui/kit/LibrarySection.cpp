/*
 * Converts library sections to stored text and back, supplies their title keys, applies the layout
 * rule for drawer and detached windows, and marks widgets with how a section is shown. Both text
 * readers look names up through fromRawValue, so unknown names are dropped by one rule. The
 * presentation travels as a dynamic property: applyTo writes it as one integer on a host widget,
 * and of walks up the parents and decodes the first one it finds.
 */
#include "ui/kit/LibrarySection.h"

#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace LibrarySections {
namespace {
// The two tables below are indexed by int(section), so their entries must stay in the enum's
// order. A new section needs an entry in each of them and in this array, and a wider range check
// in LibrarySectionPresentation::of.
constexpr std::array<LibrarySection, 9> kAll = {
    LibrarySection::playlist,  LibrarySection::lyrics,  LibrarySection::queue,
    LibrarySection::equalizer, LibrarySection::radioTV, LibrarySection::podcast,
    LibrarySection::stats,     LibrarySection::study,   LibrarySection::stage};
const char* const kRaw[] = {"playlist", "lyrics", "queue", "equalizer", "radioTV",
                            "podcast",  "stats",  "study", "stage"};
const char* const kTitleKeys[] = {"menubar.view.showPlaylist",  "menubar.view.showLyrics",  "menubar.view.showQueue",
                                  "menubar.view.showEqualizer", "menubar.view.showRadioTV", "menubar.view.showPodcast",
                                  "menubar.view.showStats",     "menubar.view.showStudy",   "menubar.view.showStage"};

// Separator_Space covers the no-break and other Unicode spaces as well as the plain one. Line
// breaks are not trimmed, so a name with one attached matches no section.
QString trimSpacesAndTabs(const QString& text) {
    auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
}  // namespace

const std::array<LibrarySection, 9>& allCases() { return kAll; }

QString rawValue(LibrarySection section) { return QString::fromLatin1(kRaw[int(section)]); }

std::optional<LibrarySection> fromRawValue(const QString& text) {
    for (LibrarySection s : kAll)
        if (text == QLatin1String(kRaw[int(s)]))
            return s;
    return std::nullopt;
}

bool isPinnable(LibrarySection section) {
    return section == LibrarySection::lyrics || section == LibrarySection::stage;
}

QList<LibrarySection> toggleStripSections() {
    QList<LibrarySection> list;
    for (LibrarySection s : kAll)
        if (s != LibrarySection::lyrics && s != LibrarySection::queue)
            list << s;
    return list;
}

QString titleKey(LibrarySection section) { return QString::fromLatin1(kTitleKeys[int(section)]); }

QString formatSectionSet(const QSet<LibrarySection>& sections) {
    QStringList names;
    for (LibrarySection s : sections)
        names << rawValue(s);
    // QSet has no defined iteration order; sorting gives equal sets the same text.
    std::sort(names.begin(), names.end());
    return names.join(QLatin1Char(','));
}

QSet<LibrarySection> parseSectionSet(const QString& text) {
    QSet<LibrarySection> set;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const auto s = fromRawValue(trimSpacesAndTabs(piece)))
            set.insert(*s);
    return set;
}

QString formatDrawerHeights(const QMap<LibrarySection, double>& heights) {
    QStringList entries;
    for (auto it = heights.begin(); it != heights.end(); ++it) {
        if (!std::isfinite(it.value()))
            continue;
        entries << rawValue(it.key()) + QLatin1Char(':') + QString::number(qint64(std::round(it.value())));
    }
    std::sort(entries.begin(), entries.end());
    return entries.join(QLatin1Char(','));
}

QMap<LibrarySection, double> parseDrawerHeights(const QString& text) {
    QMap<LibrarySection, double> heights;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first colon splits, and empty halves are left out: ":300" yields one part and
        // is skipped, while "queue:300:5" yields "queue" and "300:5", which is no number. Nothing
        // is trimmed here, so " queue:300" is dropped as an unknown name.
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        QStringList parts;
        if (colon < 0) {
            parts << piece;
        } else {
            for (const QString& part : {piece.left(colon), piece.mid(colon + 1)})
                if (!part.isEmpty())
                    parts << part;
        }
        if (parts.size() != 2)
            continue;
        const auto section = fromRawValue(parts[0]);
        bool ok = false;
        const double height = parts[1].toDouble(&ok);
        // Non-finite numbers are absent, like any other unreadable height.
        if (!section || !ok || !std::isfinite(height))
            continue;
        // A later entry for the same section replaces the earlier one; "queue:100" is kept as 240.
        heights.insert(*section, std::max(height, 240.0));
    }
    return heights;
}

SectionLayout normalizeSectionLayout(const SectionLayout& layout) {
    SectionLayout result = layout;
    if (layout.drawer == LibrarySection::lyrics) {
        result.drawer.reset();
        result.detached.insert(LibrarySection::lyrics);
    } else if (layout.drawer) {
        result.detached.remove(*layout.drawer);
    }
    return result;
}

std::optional<LibrarySection> legacyDrawerSection(const QSet<LibrarySection>& open) {
    // The order of this list is the priority when several sections were open: study and stats
    // together give study, though stats comes first in the enum. Lyrics are not listed, so lyrics
    // alone give no drawer section.
    for (LibrarySection s :
         {LibrarySection::playlist, LibrarySection::queue, LibrarySection::equalizer, LibrarySection::radioTV,
          LibrarySection::podcast, LibrarySection::study, LibrarySection::stats, LibrarySection::stage})
        if (open.contains(s))
            return s;
    return std::nullopt;
}

}  // namespace LibrarySections

namespace {
constexpr const char* kPresentationProperty = "corvanelLibrarySectionPresentation";
}

void LibrarySectionPresentation::applyTo(QWidget* widget) const {
    if (!widget)
        return;
    // A detached window carries its section in the number, lyrics giving 101; the other kinds
    // store 0 or 1. section_ has a value here because only the detachedWindow factory makes that
    // kind, and it takes a section.
    const int encoded = kind_ == Kind::detachedWindow ? 100 + int(*section_) : int(kind_);
    widget->setProperty(kPresentationProperty, encoded);
}

LibrarySectionPresentation LibrarySectionPresentation::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kPresentationProperty);
        // A stored standalone is a valid value too, so it ends the walk and hides a drawer set
        // further up.
        if (!value.isValid())
            continue;
        const int encoded = value.toInt();
        if (encoded >= 100 && encoded < 109)
            return detachedWindow(LibrarySection(encoded - 100));
        return encoded == int(Kind::drawer) ? drawer() : standalone();
    }
    return standalone();
}

}  // namespace corvanel
