// Texts shown in a paragraph of the other direction keep their own: laid out
// as Qt lays out a label or a painted line, the ellipsis ends the text where
// it reads to, and a leading dot stays before the word it belongs to.
#include "model/LocalizationManager.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/ThemeTokens.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Where character `i` of `text` lands when `text` is one line of a
// paragraph reading in `direction`: the middle of its cursor positions.
struct Placed {
    QString text;
    QTextLayout layout;
    QTextLine line;
    Placed(const QString& t, const QFont& font, Qt::LayoutDirection direction) : text(t), layout(t, font) {
        QTextOption option;
        option.setTextDirection(direction);
        layout.setTextOption(option);
        layout.beginLayout();
        line = layout.createLine();
        line.setLineWidth(10000);
        layout.endLayout();
    }
    // The middle of the first character of `part`.
    double x(const QString& part) const {
        const int at = int(text.indexOf(part));
        EXPECT_GE(at, 0) << part.toStdString();
        const QList<QGlyphRun> runs = layout.glyphRuns(at, 1);
        EXPECT_FALSE(runs.isEmpty()) << part.toStdString();
        return runs.isEmpty() ? 0.0 : runs.front().boundingRect().center().x();
    }
};

TEST(ReadingDirection, TextsKeepTheirOwnDirectionInsideTheOther) {
    const QFont font = ThemeTokens::systemFont(12.25);
    const QFontMetrics metrics(font);
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* name;
        QString text;
        Qt::LayoutDirection paragraph;
        int width;                     // 0: not elided
        QString first, last;           // read first, read last
        bool rightwards;               // `first` stands left of `last`
        bool changed;                  // the text is set apart
    };
    const std::vector<Case> cases{
        {"Latin name, Arabic interface", QStringLiteral("Lantern drift lights over the harbour"), Qt::RightToLeft, 90,
         QStringLiteral("Lan"), ellipsis, true, true},
        {"Arabic name, English interface", QString::fromUtf8("أضواء الفانوس فوق المرفأ عند الغسق"), Qt::LeftToRight, 90,
         QString::fromUtf8("أضواء"), ellipsis, false, true},
        {"file extension after Arabic", QStringLiteral(".lrc"), Qt::RightToLeft, 0, QStringLiteral("."),
         QStringLiteral("lrc"), true, true},
        {"closing bracket, Arabic interface", QStringLiteral("Song (Live)"), Qt::RightToLeft, 0, QStringLiteral("Song"),
         QStringLiteral(")"), true, true},
        {"Latin name, English interface", QStringLiteral("Lantern drift lights over the harbour"), Qt::LeftToRight, 90,
         QStringLiteral("Lan"), ellipsis, true, false},
        {"Arabic name, Arabic interface", QString::fromUtf8("أضواء الفانوس فوق المرفأ عند الغسق"), Qt::RightToLeft, 90,
         QString::fromUtf8("أضواء"), ellipsis, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = c.width > 0
                                  ? ReadingDirection::elided(metrics, c.text, Qt::ElideRight, c.width, c.paragraph)
                                  : TextDirection::isolated(c.text, c.paragraph);
        EXPECT_EQ(shown != (c.width > 0 ? metrics.elidedText(c.text, Qt::ElideRight, c.width) : c.text), c.changed);
        if (c.width > 0) {
            EXPECT_TRUE(shown.contains(ellipsis));
            // Setting apart takes no room.
            EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
        }
        const Placed placed(shown, font, c.paragraph);
        EXPECT_EQ(placed.x(c.first) < placed.x(c.last), c.rightwards);
    }
    // No strong character: nothing to keep apart.
    EXPECT_EQ(TextDirection::isolated(QStringLiteral("2024"), Qt::RightToLeft), QStringLiteral("2024"));
    EXPECT_EQ(TextDirection::of(QStringLiteral("  (1) Mix"), Qt::RightToLeft), Qt::LeftToRight);
    EXPECT_EQ(TextDirection::of(QString::fromUtf8("١٢ مزيج"), Qt::LeftToRight), Qt::RightToLeft);
}

// A message that names file types: in Arabic the dot stays before "ogg".
TEST(ReadingDirection, ExtensionsInAnArabicMessageKeepTheirDot) {
    const QString message = LocalizationManager::fillPlaceholders(
        LocalizationManager::shared().localizedString(QStringLiteral("playlist.toast.unsupportedSkipped"),
                                                      SupportedLanguage::arabic),
        {QStringLiteral("3"), QStringLiteral(".ogg, .opus")});
    const Placed placed(message, ThemeTokens::systemFont(12), Qt::RightToLeft);
    EXPECT_LT(placed.x(QStringLiteral(".ogg")), placed.x(QStringLiteral("ogg")));
    // The list reads left to right: ".ogg" before ".opus".
    EXPECT_LT(placed.x(QStringLiteral("ogg")), placed.x(QStringLiteral("opus")));
}

}  // namespace
}  // namespace corvanel
