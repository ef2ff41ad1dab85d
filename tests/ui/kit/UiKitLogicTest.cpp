/*
 * Checks the timing, colour and mapping rules behind the interface widgets, mostly without
 * painting anything. The value types are sampled at times the test passes in, so a whole animation
 * is checked at chosen instants without waiting. Code that schedules its own callbacks, the banner
 * and the frame ticker, runs on a `FakeClock`, which has to exist before they start and moves only
 * when the test advances it. The theme manager tests go through the shared settings, which their
 * fixture replaces for each test.
 */
#include "model/AppTheme.h"
#include "model/ColorHex.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "support/FakeClock.h"
#include "ui/kit/AnimatedValue.h"
#include "ui/kit/GlowStyle.h"
#include "ui/kit/MarqueeTimeline.h"
#include "ui/kit/RollingBannerState.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ToastPresentation.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RelativeLuminance.h"

#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <limits>

namespace corvanel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives each test shared settings backed by a fresh file in its own temporary directory, so
// nothing stored by one test reaches the next. The settings manager is built on a raw pointer to
// `defaults`, so `TearDown` removes it before the members are destroyed.
class ThemeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
    }
    void TearDown() override { SettingsManager::setShared(nullptr); }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

// Nothing is stored yet, so the accent is the default one. Its variants are each channel shifted
// by 0.2: for red, 0x6B / 255 = 0.42 gives 0.62 bright and 0.22 dark. Reading this default must
// not write it, or an untouched setting would look like a choice.
TEST_F(ThemeManagerTest, StartsFromTheStoredAccentWithoutWritingIt) {
    ThemeManager manager;
    EXPECT_EQ(manager.accentColorHex(), QStringLiteral("#6BCB77"));
    EXPECT_NEAR(manager.accentBright().redF(), 0.62, 0.01);
    EXPECT_NEAR(manager.accentBright().greenF(), 0.996, 0.01);
    EXPECT_NEAR(manager.accentBright().blueF(), 0.667, 0.01);
    EXPECT_NEAR(manager.accentDark().redF(), 0.22, 0.01);
    EXPECT_NEAR(manager.accentDark().greenF(), 0.596, 0.01);
    EXPECT_NEAR(manager.accentDark().blueF(), 0.267, 0.01);
    EXPECT_FALSE(defaults->contains(QStringLiteral("themeColor")));
}

TEST_F(ThemeManagerTest, ChoosingAThemeStoresItAndResetsTheAccent) {
    SettingsManager& settings = SettingsManager::shared();
    ThemeManager manager;
    int settingsWillChange = 0;
    QObject::connect(&settings, &SettingsManager::objectWillChange, [&] { ++settingsWillChange; });
    manager.selectTheme(*AppTheme::named(QStringLiteral("examDesk")), settings);
    EXPECT_EQ(settingsWillChange, 1);
    EXPECT_EQ(settings.storedSelectedAppThemeID(), QStringLiteral("examDesk"));
    EXPECT_EQ(manager.accentColorHex(), QStringLiteral("#2F6FED"));
    EXPECT_EQ(defaults->value(QStringLiteral("themeColor")).toString(), QStringLiteral("#2F6FED"));
    EXPECT_EQ(AppTheme::current().accentHex, QStringLiteral("#2F6FED"));

    // Choosing the theme that is already selected still discards a custom accent, but the settings
    // do not announce a change a second time.
    manager.setAccentColorHex(QStringLiteral("#FF0000"));
    manager.selectTheme(*AppTheme::named(QStringLiteral("examDesk")), settings);  // same theme again
    EXPECT_EQ(settingsWillChange, 1);
    EXPECT_EQ(manager.accentColorHex(), QStringLiteral("#2F6FED"));
}

// Each channel is held within 0 to 1, so white cannot get brighter nor black darker. The result is
// opaque even for a shift of zero, and an invalid colour stays invalid instead of turning into
// black.
TEST(ThemeColorTest, BrightnessShiftClampsAndDropsAlpha) {
    EXPECT_EQ(adjustingBrightness(QColor(255, 255, 255), 0.2), QColor(255, 255, 255));
    EXPECT_EQ(adjustingBrightness(QColor(0, 0, 0), -0.2), QColor(0, 0, 0));
    EXPECT_EQ(adjustingBrightness(QColor(0, 0, 0, 10), 0.0).alpha(), 255);
    EXPECT_FALSE(adjustingBrightness(QColor(), 0.2).isValid());
    EXPECT_EQ(ThemeTokens::success(), QColor(0x10, 0xB9, 0x81));
    EXPECT_EQ(ThemeTokens::error(), QColor(0xEF, 0x44, 0x44));
}

TEST(EasingTest, EaseInOutIsSymmetricAndBounded) {
    EXPECT_EQ(Easing::easeInOut(0.0), 0.0);
    EXPECT_EQ(Easing::easeInOut(1.0), 1.0);
    EXPECT_NEAR(Easing::easeInOut(0.5), 0.5, 1e-6);
    EXPECT_NEAR(Easing::easeInOut(0.25) + Easing::easeInOut(0.75), 1.0, 1e-6);
    EXPECT_LT(Easing::easeInOut(0.1), 0.1);  // slow start
    AnimatedValue v(0.0);
    // The delay comes before the duration: started at 100 with a 0.5 s delay, the value moves from
    // 100.5 to 101.5. At 100.4 it still holds the old value, and at 101.0 it is half way, 5 of 10.
    v.animateTo(10.0, 100.0, 1.0, AnimatedValue::Curve::linear, 0.5);
    EXPECT_EQ(v.valueAt(100.4), 0.0);
    EXPECT_NEAR(v.valueAt(101.0), 5.0, 1e-9);
    EXPECT_EQ(v.valueAt(102.0), 10.0);
    EXPECT_FALSE(v.isAnimating(102.0));
    SpringValue spring;
    spring.set(90.0);
    // The second argument is the start time. A spring only approaches its target, hence the
    // tolerance at 2 s; by 3 s it must report itself settled, so that redrawing can end.
    spring.animateTo(45.0, 0.0);
    EXPECT_EQ(spring.valueAt(0.0), 90.0);
    EXPECT_NEAR(spring.valueAt(2.0), 45.0, 0.01);
    EXPECT_FALSE(spring.isAnimating(3.0));
}

// One row of the look table: the control's state, then what it should look like. `foreground` is a
// name that the test turns into a colour, and "none" means that the look leaves the foreground
// unset.
struct GlowCase {
    const char* name;
    GlowControlKind kind;
    bool hovered, pressed, active, disabled;
    bool withIconColor;
    bool glowShown;
    double scale;
    const char* foreground;  // "accent", "bright", "dark", "icon", "gray", "none"
};

// The rows fix which state wins. Pressed beats hovered, a fixed icon colour beats both, and
// disabled beats hovered for the thumb. An active icon keeps the plain accent where active text
// takes the bright one, and a modifier that is pressed but not hovered does not glow.
TEST(GlowLookTest, FollowsTheSharedRules) {
    const QColor accent = colorFromHex(QStringLiteral("#6BCB77"));
    const QColor icon(1, 2, 3);
    const GlowCase cases[] = {
        {"icon idle", GlowControlKind::iconButton, false, false, false, false, false, false, 1.0, "accent"},
        {"icon active", GlowControlKind::iconButton, false, false, true, false, false, true, 1.0, "accent"},
        {"icon hovered", GlowControlKind::iconButton, true, false, false, false, false, true, 1.0, "bright"},
        {"icon pressed", GlowControlKind::iconButton, true, true, false, false, false, true, 0.9, "dark"},
        {"icon fixed colour", GlowControlKind::iconButton, true, true, false, false, true, true, 0.9, "icon"},
        {"text active", GlowControlKind::textButton, false, false, true, false, false, true, 1.0, "bright"},
        {"text active pressed", GlowControlKind::textButton, false, true, true, false, false, true, 0.9, "dark"},
        {"modifier hovered", GlowControlKind::modifier, true, false, false, false, false, true, 1.0, "none"},
        {"modifier pressed", GlowControlKind::modifier, false, true, false, false, false, false, 0.8, "none"},
        {"thumb hovered", GlowControlKind::sliderThumb, true, false, false, false, false, true, 1.0, "bright"},
        {"thumb disabled", GlowControlKind::sliderThumb, true, false, false, true, false, false, 1.0, "gray"},
    };
    for (const GlowCase& c : cases) {
        GlowInputs in;
        in.hovered = c.hovered;
        in.pressed = c.pressed;
        in.active = c.active;
        in.disabled = c.disabled;
        if (c.withIconColor)
            in.iconColor = icon;
        in.accent = accent;
        // No dark accent is passed in; the pressed look is expected to equal the accent shifted by
        // -0.2.
        in.accentBright = adjustingBrightness(accent, 0.2);
        in.glowColor = accent;
        in.glowOpacity = 0.8;
        in.glowRadius = 6;
        // Deliberately different from 0.9: the modifier follows this value when pressed, while
        // icon and text buttons shrink to 0.9 regardless of it.
        in.pressScale = 0.8;
        const GlowLook look = glowLook(c.kind, in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(look.glowShown, c.glowShown);
        // A hidden glow must have both a zero radius and a fully transparent colour, not just one
        // of the two.
        EXPECT_EQ(look.glowRadius, c.glowShown ? 6.0 : 0.0);
        EXPECT_EQ(look.glowColor.alphaF() > 0, c.glowShown);
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
        const std::string fg = c.foreground;
        if (fg == "none") {
            EXPECT_FALSE(look.foreground);
            // Leaves before the assertion below, which would end the whole test on the first row
            // without a foreground.
            continue;
        }
        ASSERT_TRUE(look.foreground);
        QColor expected;
        if (fg == "accent")
            expected = accent;
        else if (fg == "bright")
            expected = adjustingBrightness(accent, 0.2);
        else if (fg == "dark")
            expected = adjustingBrightness(accent, -0.2);
        else if (fg == "icon")
            expected = icon;
        else
            expected = ThemeTokens::systemGray();
        EXPECT_EQ(*look.foreground, expected);
    }
}

// With a range of 0 to 200 on a 400 wide track, position 300 maps to 300 / 400 * 200 = 150, and
// value 100 puts the thumb at 200.
TEST(GlowSliderMappingTest, ClampsToTheRange) {
    const GlowSliderMapping m{0.0, 200.0};
    EXPECT_EQ(m.fraction(-5.0), 0.0);
    EXPECT_EQ(m.fraction(250.0), 1.0);
    // NaN compares false with everything, so an ordinary clamp can let it through; it has to be
    // mapped to the start of the range explicitly.
    EXPECT_EQ(m.fraction(kNaN), 0.0);
    EXPECT_DOUBLE_EQ(m.valueAt(300.0, 400.0), 150.0);
    EXPECT_EQ(m.valueAt(-20.0, 400.0), 0.0);   // dragged off the leading side
    EXPECT_EQ(m.valueAt(900.0, 400.0), 200.0); // and off the trailing side
    EXPECT_DOUBLE_EQ(m.thumbCentre(100.0, 400.0), 200.0);
    // A range of no width would divide zero by zero; the thumb stays at the start instead.
    EXPECT_EQ((GlowSliderMapping{5.0, 5.0}.fraction(5.0)), 0.0);
}

// Follows one cycle started at 10.0: waiting until 11.5, moving for 11 s until 22.5, resting for 5
// s until 27.5, then moving again without a new wait. The second copy of the title is visible only
// while it moves.
TEST(MarqueeTimelineTest, TitleWaitsMovesAtFortyPointsAndRests) {
    MarqueeTimeline title(MarqueeTimeline::trackTitle());
    EXPECT_EQ(title.sample(0).phase, MarqueeTimeline::Phase::still);
    title.start(10.0, 440.0);  // a 400 pt title with its 40 pt gap
    // 440 points at 40 points a second.
    EXPECT_DOUBLE_EQ(title.moveDuration(), 11.0);
    auto f = title.sample(11.0);
    EXPECT_EQ(f.phase, MarqueeTimeline::Phase::waiting);
    EXPECT_FALSE(f.copyVisible);
    EXPECT_DOUBLE_EQ(title.nextChangeAt(11.0), 11.5);
    f = title.sample(11.5 + 5.5);
    EXPECT_EQ(f.phase, MarqueeTimeline::Phase::moving);
    EXPECT_TRUE(f.copyVisible);
    EXPECT_NEAR(f.offset, -220.0, 1e-9);  // linear: half way after half the time
    f = title.sample(11.5 + 11.0 + 1.0);
    EXPECT_EQ(f.phase, MarqueeTimeline::Phase::resting);
    EXPECT_EQ(f.offset, 0.0);
    EXPECT_FALSE(f.copyVisible);
    EXPECT_NEAR(title.nextChangeAt(23.5), 27.5, 1e-9);
    EXPECT_EQ(title.sample(27.6).phase, MarqueeTimeline::Phase::moving);
    // A repeated start must not restart the cycle or take over the new distance, or a host that
    // calls it on each redraw would hold the title at its beginning.
    title.start(27.6, 10.0);  // a running marquee is left alone
    EXPECT_EQ(title.distance(), 440.0);
    title.stop();
    EXPECT_EQ(title.sample(27.6).offset, 0.0);
    // Infinity means that no change is due, so a stopped marquee gives its host no reason to wake.
    EXPECT_TRUE(std::isinf(title.nextChangeAt(27.6)));
}

// Here the first argument is the time of one pass and the second the pause: 100 points move from
// 1.0 to 3.0, rest until 4.0, and move again until 6.0. Times 2.0 and 5.0 are the middles of two
// passes, where the easing is exactly half way. Unlike the title, the label shows its copy during
// the wait too.
TEST(MarqueeTimelineTest, LabelEasesAndKeepsItsCopy) {
    MarqueeTimeline label(MarqueeTimeline::marqueeText(2.0, 1.0));
    label.start(0.0, 100.0);
    EXPECT_TRUE(label.sample(0.5).copyVisible);
    EXPECT_EQ(label.sample(0.5).offset, 0.0);
    EXPECT_NEAR(label.sample(2.0).offset, -50.0, 1e-6);
    // A tenth of the time has passed, but easing has covered less than a tenth of the distance.
    EXPECT_GT(label.sample(1.2).offset, -100.0 * 0.1);  // slow start
    EXPECT_EQ(label.sample(3.5).phase, MarqueeTimeline::Phase::resting);
    EXPECT_NEAR(label.sample(3.0 + 1.0 + 1.0).offset, -50.0, 1e-6);  // the next cycle
    MarqueeTimeline noDelay(MarqueeTimeline::marqueeText(2.0, 0.0));
    noDelay.start(0.0, 100.0);
    EXPECT_EQ(noDelay.sample(0.0).phase, MarqueeTimeline::Phase::moving);
    // While the text moves, the next change is the very time asked about: each frame differs from
    // the one before.
    EXPECT_EQ(noDelay.nextChangeAt(1.0), 1.0);
}

// A height of 12 makes the new text start 6 below its place. Half way through the 0.3 s roll the
// new text is 3 below, the old one 3 above, and the old one half faded.
TEST(RollingBannerStateTest, RollsByHalfTheHeightAndTidiesUp) {
    test::FakeClock clock;
    QObject context;
    RollingBannerState banner(0.3, &context);
    banner.appear(QStringLiteral("Ready"));
    auto f = banner.sample(clock.monotonicSeconds());
    EXPECT_EQ(f.newOpacity, 1.0);
    EXPECT_FALSE(f.showOld);

    banner.setContainerHeight(12.0);
    const double t0 = clock.monotonicSeconds();
    banner.setContent(QStringLiteral("Playing"), t0, false);
    f = banner.sample(t0);
    EXPECT_TRUE(f.showOld);
    EXPECT_EQ(f.newOffset, 6.0);
    EXPECT_EQ(f.newOpacity, 0.0);
    f = banner.sample(t0 + 0.15);
    EXPECT_NEAR(f.newOffset, 3.0, 1e-9);
    EXPECT_NEAR(f.oldOffset, -3.0, 1e-9);
    EXPECT_NEAR(f.oldOpacity, 0.5, 1e-9);
    // Just past the 0.3 s roll, so that its clean-up on the fake clock has run. The current text
    // then becomes the previous one, ready for the next roll.
    clock.advance(0.31);
    EXPECT_FALSE(banner.isAnimating());
    EXPECT_EQ(banner.previousContent(), QStringLiteral("Playing"));
    EXPECT_FALSE(banner.sample(clock.monotonicSeconds()).showOld);

    banner.setContent(QStringLiteral("Playing"), clock.monotonicSeconds(), false);  // same text: no roll
    EXPECT_FALSE(banner.isAnimating());
}

TEST(RollingBannerStateTest, DefaultHeightAndReduceMotion) {
    test::FakeClock clock;
    QObject context;
    RollingBannerState banner(0.3, &context);
    banner.appear(QString());
    EXPECT_EQ(banner.sample(0).newOpacity, 0.0);  // empty text: nothing until the first roll
    banner.setContent(QStringLiteral("Stereo"), 5.0, false);
    EXPECT_EQ(banner.sample(5.0).newOffset, 10.0);  // 20 pt before any measurement
    EXPECT_FALSE(banner.sample(5.0).showOld);       // nothing rolled in before
    clock.advance(0.4);
    // The last argument asks for reduced motion: the new text stands in its place at full opacity
    // at once, and the old one is not drawn.
    banner.setContent(QStringLiteral("Mono"), 6.0, true);
    EXPECT_FALSE(banner.isAnimating());
    EXPECT_EQ(banner.sample(6.0).newOpacity, 1.0);
    EXPECT_EQ(banner.sample(6.0).newOffset, 0.0);
    EXPECT_FALSE(banner.sample(6.0).showOld);
}

// Each toast counts from its own start: the first holds until 12.0 and is gone by 12.3, the second
// holds until 12.5 and is gone by 12.8. At 12.1 one is fading while the other is still opaque, so
// they cannot share a fade.
TEST(ToastPresentationTest, FadesInAndOutAtItsOwnTimes) {
    const ToastPresentation first(10.0, 2.0);
    const ToastPresentation second(10.5, 2.0);
    EXPECT_EQ(first.opacity(10.0), 0.0);
    EXPECT_EQ(first.scale(10.0), 0.95);
    EXPECT_EQ(first.opacity(10.3), 1.0);
    EXPECT_EQ(first.scale(11.0), 1.0);
    EXPECT_EQ(second.opacity(10.5), 0.0);
    EXPECT_GT(first.opacity(12.1), 0.0);
    EXPECT_LT(first.opacity(12.1), 1.0);
    EXPECT_EQ(second.opacity(12.1), 1.0);  // the later one is still fully shown
    EXPECT_EQ(first.opacity(12.3), 0.0);
    EXPECT_EQ(second.opacity(12.8), 0.0);
    const ToastPresentation instant(0.0, 0.0);  // fades out as soon as shown
    EXPECT_EQ(instant.opacity(0.1), 0.0);
    // Between the fades nothing changes, so no frames are needed although the toast is visible.
    EXPECT_FALSE(first.isAnimating(11.0));
    EXPECT_TRUE(first.isAnimating(12.1));
}

// Accent text stays readable on every theme's player background, with any
// theme's accent, and is left as it is where it already reads well.
TEST(ThemeColorTest, AccentTextIsReadableOnEveryBackground) {
    // Every theme's background is paired with every theme's accent, not only its own, because a
    // chosen accent need not belong to the theme. The brightened accent is tried as well, since it
    // is also used for text.
    for (const AppTheme& theme : AppTheme::catalogue()) {
        const ThemeTokens tokens = ThemeTokens::from(theme);
        for (const AppTheme& accentOf : AppTheme::catalogue()) {
            SCOPED_TRACE((theme.id + QStringLiteral(" with the accent of ") + accentOf.id).toStdString());
            for (const QColor& accent : {colorFromHex(accentOf.accentHex), adjustingBrightness(colorFromHex(accentOf.accentHex), 0.2)}) {
                const QColor shown = readableOn(accent, tokens.playerBackground);
                // The small allowance is for rounding when a colour has been adjusted to land
                // right on the limit of 3.
                EXPECT_GE(contrastRatio(shown, tokens.playerBackground), 3.0 - 1e-9);
                if (contrastRatio(accent, tokens.playerBackground) >= 3.0) {
                    EXPECT_EQ(shown, accent);
                }
            }
        }
    }
    // The ends of the scale: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
}

// Input that is not six hex digits, with or without the leading #, counts as black. "+F" is tested
// because common number parsers accept a sign, which would let a malformed colour pass as a valid
// one.
TEST(RelativeLuminance, ThresholdsAndBadInput) {
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#FFFFFF")), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#000000")), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#FFF")), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#GG0000")), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#+F0000")), 0.0);
    EXPECT_NEAR(relativeLuminance(QStringLiteral("#F7F1E5")), 0.88, 0.01);
    EXPECT_NEAR(relativeLuminance(QStringLiteral("FFF5F7")), 0.93, 0.01);
    EXPECT_LT(relativeLuminance(QStringLiteral("#07100A")), 0.01);
    // 0.03928, not 0.04045: a channel of 10/255 is on the linear side.
    EXPECT_NEAR(relativeLuminance(QStringLiteral("#0A0A0A")), (10.0 / 255.0) / 12.92, 1e-12);
}

TEST(FrameTicker, SchedulesNothingWhileNothingMoves) {
    test::FakeClock clock;
    FrameTicker ticker;
    EXPECT_TRUE(ticker.isIdle());
    int frames = 0;
    const int id = ticker.start(nullptr, [&](double) { ++frames; });
    EXPECT_FALSE(ticker.isIdle());
    clock.advance(0.5);
    // Half a second at 60 frames a second is 30; one more or less is allowed for where the first
    // and last ticks fall.
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 31);
    ticker.stop(id);
    // Lets a tick that was already scheduled when the callback was removed run out; after that
    // nothing may be left pending on the clock.
    clock.advance(1.0 / 60);
    EXPECT_TRUE(ticker.isIdle());
    EXPECT_EQ(clock.pendingCount(), 0);
}

// A test's clock often takes the place, and the address, of the one before.
TEST(FrameTicker, AClockInstalledWhereAnEarlierOneWasGetsItsFrames) {
    std::optional<test::FakeClock> clock(std::in_place);
    FrameTicker ticker;
    int frames = 0;
    ticker.start(nullptr, [&](double) { ++frames; });
    // Destroys the clock while a tick is still due on it, then builds another in the same storage
    // of the optional. Both have the same address, so a ticker that told clocks apart by pointer
    // alone would go on waiting for a tick that can never come.
    clock.reset();
    clock.emplace();
    ticker.start(nullptr, [&](double) { ++frames; });
    clock->advance(0.5);
    EXPECT_GT(frames, 0);
}

// A callback tied to a hidden widget stays registered but schedules nothing, so the ticker is idle
// despite having it. Showing the widget is enough to resume; there is no second `start`.
TEST(FrameTicker, HiddenWidgetsGetNoFramesUntilShown) {
    test::FakeClock clock;
    FrameTicker ticker;
    QWidget widget;
    int frames = 0;
    ticker.start(&widget, [&](double) { ++frames; });
    clock.advance(0.2);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(ticker.isIdle());
    widget.show();
    clock.advance(0.2);
    EXPECT_GT(frames, 0);
    widget.hide();
    // Two frames' time for a tick already under way to pass, so that the count taken next is
    // final.
    clock.advance(1.0 / 30);
    const int before = frames;
    clock.advance(0.2);
    EXPECT_EQ(frames, before);
    EXPECT_TRUE(ticker.isIdle());
}

TEST(FrameTicker, AnimationEasesToTheEndAndFinishesOnce) {
    test::FakeClock clock;
    QObject owner;
    FrameAnimation animation(&owner);
    std::vector<double> values;
    int finished = 0;
    animation.start(
        0.25, [&](double p) { values.push_back(p); }, [&] { ++finished; });
    // Twice the animation's length, so a callback that ran on past the end would show up as a
    // second finish or a last value other than 1.
    clock.advance(0.5);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1.0);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(animation.isRunning());
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GE(values[i], values[i - 1]);
    EXPECT_NEAR(Easing::easeInOut(0.5), 0.5, 1e-6);
    EXPECT_LT(Easing::easeInOut(0.1), 0.1);
    EXPECT_GT(Easing::easeInOut(0.9), 0.9);
    // The animation runs on the shared ticker, which outlives this test. A last tick may still be
    // scheduled there, so having no active callbacks is accepted as well as being idle.
    EXPECT_TRUE(FrameTicker::shared().isIdle() || FrameTicker::shared().activeCount() == 0);
}

}  // namespace
}  // namespace corvanel
