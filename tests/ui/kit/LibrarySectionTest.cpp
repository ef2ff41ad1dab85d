/*
 * Fixes the text names of the library sections and the rules built on them: how sets and drawer
 * heights are read and written, how a layout is put in order, and which presentation a widget
 * takes from its ancestors. Looking up a single name is strict, while the list parsers skip what
 * they do not know, so reading and writing a text again settles it into one form.
 */
#include "ui/kit/LibrarySection.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using LS = LibrarySection;

TEST(LibrarySection, RawValuesRoundTripExactly) {
    // Stops the test on a mismatch, since the loop below would otherwise index past the nine
    // names. The order of the cases counts as well.
    ASSERT_EQ(LibrarySections::allCases().size(), 9u);
    const char* expected[] = {"playlist", "lyrics", "queue", "equalizer", "radioTV",
                              "podcast",  "stats",  "study", "stage"};
    int i = 0;
    for (LS s : LibrarySections::allCases()) {
        EXPECT_EQ(LibrarySections::rawValue(s), QLatin1String(expected[i++]));
        EXPECT_EQ(LibrarySections::fromRawValue(LibrarySections::rawValue(s)), s);
    }
    EXPECT_EQ(LibrarySections::fromRawValue(QStringLiteral("radioTV")), LS::radioTV);
    // Letter case and surrounding spaces both matter here.
    for (const char* bad : {"radiotv", " stage", "stage ", ""})
        EXPECT_FALSE(LibrarySections::fromRawValue(QString::fromLatin1(bad))) << bad;
    int pinnable = 0;
    for (LS s : LibrarySections::allCases())
        pinnable += LibrarySections::isPinnable(s);
    // Together with the two checks below, the count shows that no other section can be pinned.
    EXPECT_EQ(pinnable, 2);
    EXPECT_TRUE(LibrarySections::isPinnable(LS::lyrics));
    EXPECT_TRUE(LibrarySections::isPinnable(LS::stage));
    const auto strip = LibrarySections::toggleStripSections();
    EXPECT_EQ(strip.size(), 7);
    EXPECT_FALSE(strip.contains(LS::lyrics));
    EXPECT_FALSE(strip.contains(LS::queue));
}

TEST(LibrarySection, SetAndHeightTextForms) {
    // A QSet has no fixed order, so the names are written alphabetically to give the same text
    // each time.
    EXPECT_EQ(LibrarySections::formatSectionSet({LS::lyrics, LS::queue, LS::equalizer}),
              QStringLiteral("equalizer,lyrics,queue"));
    EXPECT_EQ(LibrarySections::formatSectionSet({}), QString());
    // Spaces and tabs are trimmed, empty and unknown names are skipped, and the repeated queue
    // counts once.
    const auto set = LibrarySections::parseSectionSet(QStringLiteral("lyrics, queue ,,bogus,\tqueue"));
    EXPECT_EQ(set, (QSet<LS>{LS::lyrics, LS::queue}));
    EXPECT_EQ(LibrarySections::formatSectionSet(set), QStringLiteral("lyrics,queue"));

    EXPECT_EQ(LibrarySections::formatDrawerHeights({{LS::queue, 300.4}, {LS::playlist, 420}}),
              QStringLiteral("playlist:420,queue:300"));
    EXPECT_EQ(LibrarySections::formatDrawerHeights({{LS::playlist, 420.5}}), QStringLiteral("playlist:421"));
    // A height of 200 is raised to the minimum of 240; the unknown name and the entry without a
    // height are dropped.
    EXPECT_EQ(LibrarySections::parseDrawerHeights(QStringLiteral("queue:200,bogus:500,stage")),
              (QMap<LS, double>{{LS::queue, 240}}));
    const auto heights = LibrarySections::parseDrawerHeights(QStringLiteral("playlist:199.6"));
    EXPECT_EQ(heights.value(LS::playlist), 240);
    EXPECT_EQ(LibrarySections::formatDrawerHeights(heights), QStringLiteral("playlist:240"));
    // Later entries win; non-finite and malformed heights are dropped.
    EXPECT_EQ(LibrarySections::parseDrawerHeights(QStringLiteral("queue:300,queue:500,stats:inf,study:nan,stage:x")),
              (QMap<LS, double>{{LS::queue, 500}}));
}

TEST(LibrarySection, LayoutRuleAndMigration) {
    using LibrarySections::SectionLayout;
    // Lyrics cannot stay in the first field: it moves to the second and leaves the first empty.
    EXPECT_EQ(LibrarySections::normalizeSectionLayout({LS::lyrics, {}}), (SectionLayout{std::nullopt, {LS::lyrics}}));
    // A section held by the first field is taken out of the second, so it appears once.
    EXPECT_EQ(LibrarySections::normalizeSectionLayout({LS::queue, {LS::queue, LS::stage}}),
              (SectionLayout{LS::queue, {LS::stage}}));
    EXPECT_EQ(LibrarySections::legacyDrawerSection({LS::lyrics, LS::playlist}), LS::playlist);
    EXPECT_EQ(LibrarySections::legacyDrawerSection({LS::lyrics}), std::nullopt);
    // Queue wins over equalizer, which agrees with the order of allCases() and not with the
    // alphabet.
    EXPECT_EQ(LibrarySections::legacyDrawerSection({LS::equalizer, LS::queue}), LS::queue);
}

TEST(LibrarySection, PresentationTravelsDownTheWidgetTree) {
    QWidget host;
    auto* inner = new QWidget(&host);
    auto* leaf = new QWidget(inner);
    // No ancestor has a presentation yet, so the default applies.
    EXPECT_EQ(LibrarySectionPresentation::of(leaf), LibrarySectionPresentation::standalone());
    LibrarySectionPresentation::detachedWindow(LS::lyrics).applyTo(&host);
    EXPECT_EQ(LibrarySectionPresentation::of(leaf), LibrarySectionPresentation::detachedWindow(LS::lyrics));
    EXPECT_NE(LibrarySectionPresentation::of(leaf), LibrarySectionPresentation::detachedWindow(LS::stage));
    // The nearer ancestor now overrides the value set on the host.
    LibrarySectionPresentation::drawer().applyTo(inner);
    EXPECT_EQ(LibrarySectionPresentation::of(leaf), LibrarySectionPresentation::drawer());
    EXPECT_NE(LibrarySectionPresentation::drawer(), LibrarySectionPresentation::standalone());
}

}  // namespace
}  // namespace corvanel
