/*
 * Runs FontLoader against a temporary folder and reads its console lines to tell a missing file, a
 * file that is no font and a real font apart. The search folders are static state of the loader,
 * so a test sets them before it registers anything, and the fixture resets them afterwards.
 */
#include "model/FontLoader.h"
#include "support/ConsoleCapture.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::ConsoleCapture;

const QString kPackagedFont = QStringLiteral("/usr/share/fonts/truetype/dseg/DSEG7Classic-Regular.ttf");

class FontLoaderTest : public ::testing::Test {
protected:
    // An empty list has to bring back the default search: DefaultSearchFindsTheInstalledPackage
    // sets no folders and may run after a test that did.
    void TearDown() override { FontLoader::setSearchDirectories({}); }
    QTemporaryDir dir;
};

TEST_F(FontLoaderTest, MissingFontIsLoggedAndLaunchGoesOn) {
    FontLoader::setSearchDirectories({dir.path()});
    ConsoleCapture console;
    FontLoader::registerCustomFonts();
    // The full list is compared, so an extra line or another order fails too. The closing line
    // shows that the call ran to its end after the miss.
    EXPECT_EQ(console.lines,
              QStringList({"🔧 Registering custom fonts...", "⚠️ Font file not found: DSEG7Classic-Regular.ttf",
                           "   Searched in Bundle resources", "✨ Font registration completed"}));
}

TEST_F(FontLoaderTest, UnreadableFontFileIsReported) {
    QFile broken(dir.path() + QStringLiteral("/Broken.ttf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a font");
    // Closing flushes QFile's buffer, so the loader finds the text on disk and not an empty file.
    broken.close();
    FontLoader::setSearchDirectories({dir.path()});
    ConsoleCapture console;
    FontLoader::registerFont(QStringLiteral("Broken.ttf"));
    // Finding and loading are separate steps: the file is reported as found first and fails only
    // when a font is made from it.
    EXPECT_TRUE(console.contains(QStringLiteral("📁 Font file found at: ")));
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Failed to create font from file: Broken.ttf")));
}

TEST_F(FontLoaderTest, RegistersThePackagedFontOnceFromBelowASearchFolder) {
    if (!QFile::exists(kPackagedFont))
        GTEST_SKIP() << "fonts-dseg is not installed";
    // The font lies two folders below the search folder, so it is found only if the search
    // descends.
    const QString nested = dir.path() + QStringLiteral("/truetype/dseg");
    QDir().mkpath(nested);
    ASSERT_TRUE(QFile::copy(kPackagedFont, nested + QStringLiteral("/DSEG7Classic-Regular.ttf")));
    FontLoader::setSearchDirectories({dir.path()});
    ConsoleCapture console;
    FontLoader::registerCustomFonts();
    EXPECT_TRUE(
        console.contains(QStringLiteral("✅ Successfully registered font: DSEG7Classic-Regular.ttf "
                                        "(PostScript name: DSEG7Classic-Regular)")))
        << console.lines.join(QLatin1Char('\n')).toStdString();
    const QString family = FontLoader::familyForPostScriptName(QStringLiteral("DSEG7Classic-Regular"));
    EXPECT_FALSE(family.isEmpty());
    EXPECT_TRUE(QFontDatabase::families().contains(family));

    // The font is still registered from the call above, so a second attempt ends in the failure
    // line.
    FontLoader::registerFont(QStringLiteral("DSEG7Classic-Regular.ttf"));
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Failed to register font DSEG7Classic-Regular.ttf: ")));
}

TEST_F(FontLoaderTest, DefaultSearchFindsTheInstalledPackage) {
    if (!QFile::exists(kPackagedFont))
        GTEST_SKIP() << "fonts-dseg is not installed";
    EXPECT_TRUE(FontLoader::searchDirectories().contains(QStringLiteral("/usr/share/fonts")));
}

}  // namespace
}  // namespace corvanel
