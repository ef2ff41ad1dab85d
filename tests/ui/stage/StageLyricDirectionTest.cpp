#include "StageSceneTestSupport.h"
#include "support/FakeClock.h"
#include "ui/stage/FittedText.h"
#include "ui/stage/LuminousLyricsScene.h"
#include "ui/stage/StageSceneHostView.h"

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Lyric lines read in their own direction (their first strong character),
// whatever the interface's: an English line in the Arabic interface keeps
// "12:" and its closing punctuation where English puts them, and an Arabic
// line runs from the right in the English interface.

struct Script {
    const char* name;
    QString previous, current, translation, next, title, artist;
    bool rightToLeft;
};

const Script& english() {
    static const Script s{"English",
                          QStringLiteral("Line 11: we sang."),
                          QStringLiteral("Line 12: we count the stars…"),
                          QStringLiteral("(and the moon, 12:40)"),
                          QStringLiteral("Line 13: again!"),
                          QStringLiteral("Night Song."),
                          QStringLiteral("The Band!"),
                          false};
    return s;
}

const Script& arabic() {
    static const Script s{"Arabic",
                          QStringLiteral("غنّينا معًا."),
                          QStringLiteral("نعدّ النجوم 12:"),
                          QStringLiteral("والقمر أيضًا!"),
                          QStringLiteral("مرّة أخرى!"),
                          QStringLiteral("أغنية الليل."),
                          QStringLiteral("الفرقة!"),
                          true};
    return s;
}

TimedSubtitleLine timed(const QString& text, double start, double end, std::optional<QString> translation = {}) {
    TimedSubtitleLine l;
    l.text = text;
    l.start = start;
    l.end = end;
    l.translatedText = std::move(translation);
    l.source = TimedSubtitleLine::Source::lyrics;
    return l;
}

StageSceneHostInput input(StageSceneID id, const Script& script, StageScenePresentation presentation) {
    const double t = 12;
    StageSceneHostInput in;
    StageContentContext& context = in.snapshot.context;
    context.track.title = script.title;
    context.track.artist = script.artist;
    context.timeline = StageTimelineSnapshot({timed(script.previous, 5, 10), timed(script.current, 10, 14, script.translation),
                                              timed(script.next, 15, 18)},
                                             QStringLiteral("lyrics"));
    context.playbackTime = t;
    context.displayMode = LearningSubtitleDisplayMode::bilingual;
    StageCue& cue = in.snapshot.cue;
    cue.playbackTime = t;
    cue.lineProgress = 0.5;
    cue.trackID = QUuid(0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    cue.visibleSubtitle = StageVisibleSubtitle{QStringLiteral("line"), script.current, script.translation};
    in.snapshot.renderTime = t;
    StageSceneDescriptor d;
    d.id = id;
    in.snapshot.activeScene = d;
    in.tint = QColor(0x40, 0x80, 0xC0);
    in.secondaryTint = QColor(0xE0, 0x60, 0x30);
    in.presentation = presentation;
    in.frameTime = t;
    if (id == StageSceneID::aiComposed)
        in.composition = test::composition({test::layer(StagePrimitive::luminousText)});
    return in;
}

// The scene as the interface of `direction` shows it, once its line has
// faded in; every picture at the same stage time.
QImage shown(const StageSceneHostInput& in, Qt::LayoutDirection direction) {
    test::FakeClock clock;
    // The interface's direction, as the Arabic interface sets it for the whole application.
    const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
    QGuiApplication::setLayoutDirection(direction);
    StageSceneHostView host;
    host.setLayoutDirection(direction);
    host.resize(640, 360);
    host.show(in);
    clock.advance(2);
    host.show(in);
    // Painted as the host paints it on screen: a painter that reads in the
    // interface's direction.
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setLayoutDirection(direction);
    painter.setRenderHint(QPainter::Antialiasing);
    EXPECT_NE(host.scene(), nullptr);
    if (host.scene())
        host.scene()->paint(painter, QSizeF(host.size()), host.env());
    painter.end();
    QGuiApplication::setLayoutDirection(before);
    return image;
}

// The columns that hold ink at least as bright as `level`, left and right.
std::pair<int, int> inkSpan(const QImage& image, int level = 60) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > level) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST(StageLyricDirection, EveryLyricSceneLaysOutALineInItsOwnDirectionWhateverTheInterfaces) {
    const StageSceneID scenes[] = {StageSceneID::lyricStage, StageSceneID::posterLyrics,
                                   StageSceneID::subtitleSpotlight, StageSceneID::luminousLyrics,
                                   StageSceneID::aiComposed};
    for (const Script* script : {&english(), &arabic()})
        for (StageSceneID id : scenes)
            for (auto presentation : {StageScenePresentation::ambient, StageScenePresentation::compact}) {
                SCOPED_TRACE(std::string(script->name) + " " + rawValue(id).toStdString() +
                             (presentation == StageScenePresentation::ambient ? " ambient" : " compact"));
                const StageSceneHostInput in = input(id, *script, presentation);
                const QImage leftToRight = shown(in, Qt::LeftToRight);
                const QImage rightToLeft = shown(in, Qt::RightToLeft);
                ASSERT_GE(inkSpan(leftToRight).second, 0);  // something is drawn
                EXPECT_TRUE(leftToRight == rightToLeft) << "the interface's direction changed the lines";
            }
}

TEST(StageLyricDirection, ARightToLeftLineRunsFromTheRightInTheColumnScenes) {
    // Short lines in a wide stage: the lit words of the line being sung stay
    // on its own starting side (dim neighbours and the progress track aside).
    for (StageSceneID id : {StageSceneID::lyricStage, StageSceneID::luminousLyrics, StageSceneID::aiComposed})
        for (const Script* script : {&english(), &arabic()}) {
            SCOPED_TRACE(std::string(script->name) + " " + rawValue(id).toStdString());
            StageSceneHostInput in = input(id, *script, StageScenePresentation::ambient);
            in.snapshot.context.displayMode = LearningSubtitleDisplayMode::original;
            for (auto interface : {Qt::LeftToRight, Qt::RightToLeft}) {
                const auto [left, right] = inkSpan(shown(in, interface), 140);
                ASSERT_GE(right, 0);
                if (script->rightToLeft) {
                    EXPECT_GT(left, 320) << "an Arabic line starts at the right";
                    EXPECT_GT(right, 640 - 26 - 40);
                } else {
                    EXPECT_LT(right, 420) << "an English line starts at the left";
                    EXPECT_LT(left, 26 + 40);
                }
            }
        }
}

TEST(StageLyricDirection, LuminousWordsStandInTheirReadingOrder) {
    using Model = LuminousLyricsModel;
    struct Case {
        QString text;
        Qt::LayoutDirection direction;
        QList<int> levels;
        QList<int> leftToRight;  // logical indices, as they stand from the left
    } cases[] = {
        {QStringLiteral("we count the stars"), Qt::LeftToRight, {0, 0, 0, 0}, {0, 1, 2, 3}},
        {QStringLiteral("نعدّ النجوم معًا"), Qt::RightToLeft, {1, 1, 1}, {2, 1, 0}},
        // An English phrase in an Arabic line keeps its order, and the other way round.
        {QStringLiteral("أحبك I love you كثيرا"), Qt::RightToLeft, {1, 2, 2, 2, 1}, {4, 1, 2, 3, 0}},
        {QStringLiteral("we say مرحبا بكم today"), Qt::LeftToRight, {0, 0, 1, 1, 0}, {0, 1, 3, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QStringList tokens = Model::tokens(c.text);
        const QList<int> levels = Model::tokenLevels(c.text, tokens, c.direction);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(Model::visualOrder(levels), c.leftToRight);
    }
    EXPECT_TRUE(Model::visualOrder({}).isEmpty());
    EXPECT_EQ(Model::tokenLevels(QString(), {}, Qt::RightToLeft), QList<int>{});
}

TEST(StageLyricDirection, FittedTextKnowsItsOwnDirection) {
    QFont font;
    font.setPixelSize(14);
    struct Case {
        QString text;
        Qt::LayoutDirection direction;
    } cases[] = {{QStringLiteral("Line 12: we count"), Qt::LeftToRight},
                 {QStringLiteral("12: نعدّ"), Qt::RightToLeft},
                 {QStringLiteral("… 12 ♪"), Qt::LayoutDirectionAuto}};
    for (const Case& c : cases) {
        const FittedText fitted = FittedText::fit(c.text, font, 300, 2);
        EXPECT_EQ(fitted.direction, c.direction) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(fitted.width, 300);
    }
    // A text with no direction of its own follows the painter.
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(FittedText::fit(QStringLiteral("12"), font, 300, 1).directionIn(painter), Qt::RightToLeft);
    EXPECT_EQ(FittedText::fit(QStringLiteral("ab"), font, 300, 1).directionIn(painter), Qt::LeftToRight);
}

}  // namespace
}  // namespace corvanel
