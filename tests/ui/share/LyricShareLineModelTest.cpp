// The share sheet's line model on its own: which lines are ticked, the limit
// and the rows the list shows.

#include "ui/share/LyricShareLineModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

QList<LyricShareLine> lines(int count) {
    QList<LyricShareLine> out;
    for (int i = 0; i < count; ++i)
        out << LyricShareLine{QStringLiteral("l%1").arg(i), QStringLiteral("Line %1").arg(i),
                              i == 1 ? std::optional<QString>(QStringLiteral("Zeile 1")) : std::nullopt, i * 4.0,
                              i * 4.0 + 3};
    return out;
}

// Asks through the model's role, as a list view would, so a wrong row is noticed even when the set
// of selected ids is right.
bool rowTicked(const LyricShareLineModel& model, int row) {
    return model.index(row, 0).data(LyricShareLineModel::SelectedRole).toBool();
}

TEST(LyricShareLineModel, StartsWithThePlayingLineAndShowsEveryRow) {
    LyricShareLineModel model(lines(5), 2 * 4.0 + 1, QStringLiteral("limit"));
    EXPECT_EQ(model.selectedIDs(), QSet<QString>{QStringLiteral("l2")});
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.index(1, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Line 1"));
    EXPECT_EQ(model.index(1, 0).data(LyricShareLineModel::TranslationRole).toString(), QStringLiteral("Zeile 1"));
    EXPECT_EQ(model.index(3, 0).data(LyricShareLineModel::IdRole).toString(), QStringLiteral("l3"));
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(rowTicked(model, row), row == 2) << row;
}

TEST(LyricShareLineModel, TicksInPayloadOrderUpToTenAndSaysWhenRefused) {
    LyricShareLineModel model(lines(12), 0, QStringLiteral("limit"));
    QSignalSpy changed(&model, &LyricShareLineModel::selectionChanged);
    model.toggleLine(QStringLiteral("l5"));
    model.toggleLine(QStringLiteral("l3"));
    QStringList order;
    for (const LyricShareLine& line : model.selectedLines())
        order << line.id;
    EXPECT_EQ(order, (QStringList{"l0", "l3", "l5"}));
    EXPECT_TRUE(rowTicked(model, 3));
    for (int i = 1; i < 10; ++i)
        if (i != 3 && i != 5)
            model.toggleLine(QStringLiteral("l%1").arg(i));
    EXPECT_EQ(model.selectedIDs().size(), 10);
    EXPECT_FALSE(model.limitMessage());
    model.toggleLine(QStringLiteral("l10"));
    EXPECT_EQ(model.selectedIDs().size(), 10);
    EXPECT_FALSE(rowTicked(model, 10));
    EXPECT_EQ(model.limitMessage(), std::optional<QString>(QStringLiteral("limit")));
    // Unticking at the limit is allowed, and it clears the message left by the refused tick.
    model.toggleLine(QStringLiteral("l4"));
    EXPECT_FALSE(model.limitMessage());
    EXPECT_FALSE(rowTicked(model, 4));
    // Two first toggles, seven in the loop, the refused one and the last untick make 11.
    EXPECT_EQ(changed.size(), 11);  // one per toggle, the refused one too
}

TEST(LyricShareLineModel, TheLastLineStaysAndLongTextsAreCut) {
    QList<LyricShareLine> one = lines(1);
    one[0].text = QString(5000, QLatin1Char('a'));
    LyricShareLineModel model(one, 0, QStringLiteral("limit"));
    // Unticking the sole selected line is ignored, so the selection does not become empty.
    model.toggleLine(QStringLiteral("l0"));
    EXPECT_EQ(model.selectedIDs(), QSet<QString>{QStringLiteral("l0")});
    // The cut to 2000 characters applies to the text handed to the list.
    EXPECT_EQ(model.index(0, 0).data(Qt::DisplayRole).toString().size(), 2000);
    // The card still has the whole line.
    EXPECT_EQ(model.selectedLines().first().text.size(), 5000);
}

}  // namespace
}  // namespace corvanel
