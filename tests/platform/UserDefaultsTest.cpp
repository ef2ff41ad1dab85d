#include "platform/defaults/UserDefaults.h"
#include "platform/files/AppPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString file() const { return dir_.path() + QStringLiteral("/settings.conf"); }
    void writeFile(const QByteArray& contents) const {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(contents), contents.size());
    }

private:
    QTemporaryDir dir_;
};

TEST_F(UserDefaultsTest, ValuesSurviveANewInstanceOnTheSameFile) {
    {
        UserDefaults defaults(file());
        defaults.setValue(QStringLiteral("showLyrics"), true);
        defaults.setValue(QStringLiteral("volume"), 0.625);
        defaults.setValue(QStringLiteral("count"), 42);
        defaults.setValue(QStringLiteral("title"), QStringLiteral("Ünïcode, with comma; and = sign"));
        defaults.setValue(QStringLiteral("group/nested.key"), QStringLiteral("deep"));
        defaults.sync();
    }
    UserDefaults reopened(file());
    EXPECT_EQ(reopened.filePath(), file());
    EXPECT_EQ(reopened.boolValue(QStringLiteral("showLyrics")), std::optional<bool>(true));
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("volume")), std::optional<double>(0.625));
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("count")), std::optional<double>(42));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("title")),
              std::optional<QString>(QStringLiteral("Ünïcode, with comma; and = sign")));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("group/nested.key")), std::optional<QString>(QStringLiteral("deep")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("neverWritten")));
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("neverWritten"), 0.5), 0.5);
}

TEST_F(UserDefaultsTest, ValuesAreWrittenWhenTheInstanceGoesAway) {
    { UserDefaults(file()).setValue(QStringLiteral("volume"), 0.5); }
    EXPECT_EQ(UserDefaults(file()).doubleValue(QStringLiteral("volume")), std::optional<double>(0.5));
}

TEST_F(UserDefaultsTest, NonFiniteNumbersWrittenThroughTheApiReadAsAbsent) {
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    {
        UserDefaults defaults(file());
        for (int i = 0; i < 3; ++i)
            defaults.setValue(QStringLiteral("n%1").arg(i), cases[i]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(defaults.doubleValue(QStringLiteral("n%1").arg(i)), std::nullopt) << i;
    }
    UserDefaults reopened(file());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reopened.doubleValue(QStringLiteral("n%1").arg(i)), std::nullopt) << i;
        EXPECT_EQ(reopened.doubleValue(QStringLiteral("n%1").arg(i), 0.25), 0.25) << i;
    }
}

struct ReadCase {
    const char* key;
    std::optional<double> number;
    std::optional<bool> flag;
    std::optional<QString> text;
};

// A file edited by hand: readable values survive among junk, and junk reads as absent.
TEST_F(UserDefaultsTest, HandWrittenFileWithJunkReadsJunkAsAbsent) {
    static const char kIni[] = "[General]\n"
                         "volume=0.75\n"
                         "a line without an equals sign\n"
                         "=no key\n"
                         "nanValue=nan\n"
                         "upperNan=NaN\n"
                         "infValue=inf\n"
                         "negInf=-inf\n"
                         "huge=1e999\n"
                         "hugeNegative=-1e999\n"
                         "word=loud\n"
                         "trailingJunk=12abc\n"
                         "hex=0x10\n"
                         "empty=\n"
                         "flag=maybe\n"
                         "yes=true\n"
                         "list=1, 2\n"
                         "badVariant=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff)\n"
                         "badBytes=@ByteArray(\n"
                         "invalid=@Invalid()\n"
                         "\xff\xfe\x00\x01 binary junk\n"
                         "@@@###\n"
                         "spaced =  0.5  \n"
                         "last=0.25\n";
    writeFile(QByteArray(kIni, sizeof(kIni) - 1));  // the junk holds a NUL byte
    const ReadCase cases[] = {
        {"volume", 0.75, std::nullopt, QStringLiteral("0.75")},
        {"nanValue", std::nullopt, std::nullopt, QStringLiteral("nan")},
        {"upperNan", std::nullopt, std::nullopt, QStringLiteral("NaN")},
        {"infValue", std::nullopt, std::nullopt, QStringLiteral("inf")},
        {"negInf", std::nullopt, std::nullopt, QStringLiteral("-inf")},
        {"huge", std::nullopt, std::nullopt, QStringLiteral("1e999")},
        {"hugeNegative", std::nullopt, std::nullopt, QStringLiteral("-1e999")},
        {"word", std::nullopt, std::nullopt, QStringLiteral("loud")},
        {"trailingJunk", std::nullopt, std::nullopt, QStringLiteral("12abc")},
        {"hex", std::nullopt, std::nullopt, QStringLiteral("0x10")},
        {"empty", std::nullopt, std::nullopt, QString(QLatin1String(""))},
        {"flag", std::nullopt, std::nullopt, QStringLiteral("maybe")},
        {"yes", std::nullopt, true, QStringLiteral("true")},
        {"list", std::nullopt, std::nullopt, std::nullopt},
        {"invalid", std::nullopt, std::nullopt, std::nullopt},
        {"spaced", 0.5, std::nullopt, QStringLiteral("0.5")},
        {"last", 0.25, std::nullopt, QStringLiteral("0.25")},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    UserDefaults defaults(file());
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QLatin1String(c.key);
        EXPECT_EQ(defaults.doubleValue(key), c.number);
        EXPECT_EQ(defaults.boolValue(key), c.flag);
        EXPECT_EQ(defaults.stringValue(key), c.text);
        EXPECT_EQ(defaults.doubleValue(key, -1.0), c.number.value_or(-1.0));
        EXPECT_EQ(defaults.boolValue(key, false), c.flag.value_or(false));
    }
    // Malformed encoded values must not crash whatever they decode to, and are never numbers.
    for (const char* key : {"badVariant", "badBytes"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(defaults.doubleValue(QLatin1String(key)), std::nullopt);
        EXPECT_EQ(defaults.boolValue(QLatin1String(key)), std::nullopt);
        (void)defaults.stringValue(QLatin1String(key));
    }
}

TEST_F(UserDefaultsTest, AFileThatIsNotIniAtAllReadsAsEmpty) {
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 131 + 7) % 256));
    writeFile(junk);
    UserDefaults defaults(file());
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("volume")), std::nullopt);
    // It stays usable.
    defaults.setValue(QStringLiteral("volume"), 0.5);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), std::optional<double>(0.5));
}

TEST_F(UserDefaultsTest, BoolSpellings) {
    writeFile(QByteArray("[General]\n"
                         "a=true\nb=TRUE\nc=1\nd=yes\n"
                         "e=false\nf=False\ng=0\nh=no\n"
                         "i=2\nj=on\n"));
    UserDefaults defaults(file());
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"a", true}, {"b", true},  {"c", true},  {"d", true},         {"e", false},
        {"f", false}, {"g", false}, {"h", false}, {"i", std::nullopt}, {"j", std::nullopt},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(defaults.boolValue(QLatin1String(key)), expected) << key;
}

TEST_F(UserDefaultsTest, RemoveDeletesTheKeyForThisAndLaterInstances) {
    {
        UserDefaults defaults(file());
        defaults.setValue(QStringLiteral("volume"), 0.5);
        defaults.setValue(QStringLiteral("kept"), QStringLiteral("yes"));
        defaults.sync();
        defaults.remove(QStringLiteral("volume"));
        EXPECT_FALSE(defaults.contains(QStringLiteral("volume")));
        EXPECT_FALSE(defaults.value(QStringLiteral("volume")).isValid());
        EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), std::nullopt);
        defaults.remove(QStringLiteral("neverWritten"));  // harmless
    }
    UserDefaults reopened(file());
    EXPECT_FALSE(reopened.contains(QStringLiteral("volume")));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("yes")));
}

TEST_F(UserDefaultsTest, StandardLivesInTheConfigFolderAndCanBeReplaced) {
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(UserDefaults::standard().filePath(), AppPaths::configDir() + QStringLiteral("/Corvanel.conf"));
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());

    auto replacement = std::make_unique<UserDefaults>(file());
    UserDefaults* raw = replacement.get();
    UserDefaults::setStandard(std::move(replacement));
    EXPECT_EQ(&UserDefaults::standard(), raw);
    UserDefaults::setStandard(nullptr);
    EXPECT_NE(&UserDefaults::standard(), raw);
    EXPECT_EQ(UserDefaults::standard().filePath(), AppPaths::configDir() + QStringLiteral("/Corvanel.conf"));
    UserDefaults::setStandard(nullptr);
}

}  // namespace
}  // namespace corvanel
