/*
 * Checks how the application's folders follow the XDG base variables. An absolute value is used,
 * and anything else falls back to the usual place under HOME, with the application's folder name
 * added at the end. The parameterized test crosses three folders with a table of values, and
 * ScopedEnv puts the environment back after each case. Separate tests cover the media and
 * documents folders, repeated reads and folder creation.
 */
#include "platform/files/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Sets (or unsets, for a null value) one environment variable for a scope.
class ScopedEnv {
public:
    // The name is kept as a pointer, so it must outlive the object; callers pass string literals.
    // The old value is read before the new one is set.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)) {
        // isNull rather than isEmpty, because a variable set to an empty string is a case of its
        // own in the table.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }

private:
    const char* name_;
    QByteArray saved_;
};

// Ties a variable to its fallback below HOME and to the function that reads it.
struct Folder {
    const char* variable;
    const char* belowHome;
    QString (*dir)();
};

const Folder kFolders[] = {
    {"XDG_DATA_HOME", ".local/share", &AppPaths::dataDir},
    {"XDG_CACHE_HOME", ".cache", &AppPaths::cacheDir},
    {"XDG_CONFIG_HOME", ".config", &AppPaths::configDir},
};

struct ValueCase {
    const char* name;
    QByteArray value;      // null: unset
    const char* expected;  // below the temporary root; null: the fallback under HOME
};

// GoogleTest finds these through the namespace of their argument and uses them to name the
// parameters in a failure.
void PrintTo(const Folder& f, std::ostream* os) { *os << f.variable; }
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

const ValueCase kValues[] = {
    {"absolute", "/xdg/base", "/xdg/base"},
    {"absolute, untidy", "/xdg//base/./", "/xdg/base"},
    {"relative", "relative/base", nullptr},
    {"dot relative", "./base", nullptr},
    {"tilde is not expanded", "~/base", nullptr},
    {"Qt resource path", ":/base", nullptr},
    {"empty", "", nullptr},
    {"unset", QByteArray(), nullptr},
};

class AppPathsXdg : public ::testing::TestWithParam<std::tuple<Folder, ValueCase>> {};

TEST_P(AppPathsXdg, FollowsAbsoluteValuesAndFallsBackUnderHome) {
    const auto& [folder, value] = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + QStringLiteral("/home");
    // Only path text is compared, so this folder need not exist.
    ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    // Absolute cases are placed below the temporary root.
    QByteArray set = value.value;
    // With /tmp/x as the root, "/xdg/base" becomes /tmp/x/xdg/base. The other rows pass unchanged,
    // and a null value stays null and so unset.
    if (value.expected)
        set = QFile::encodeName(root.path()) + set;
    ScopedEnv xdgEnv(folder.variable, set);

    const QString expected = value.expected
                                 ? root.path() + QLatin1String(value.expected) + QStringLiteral("/Corvanel")
                                 : home + QLatin1Char('/') + QLatin1String(folder.belowHome) + QStringLiteral("/Corvanel");
    EXPECT_EQ(folder.dir(), expected);
}

// Three folders by eight values make 24 tests.
INSTANTIATE_TEST_SUITE_P(Table, AppPathsXdg, ::testing::Combine(::testing::ValuesIn(kFolders), ::testing::ValuesIn(kValues)));

TEST(AppPaths, MediaAndDocumentsLiveUnderTheDataFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(root.path()));
    EXPECT_EQ(AppPaths::dataDir(), root.path() + QStringLiteral("/Corvanel"));
    EXPECT_EQ(AppPaths::mediaDir(), root.path() + QStringLiteral("/Corvanel/Media"));
    EXPECT_EQ(AppPaths::documentsDir(), AppPaths::dataDir());
}

TEST(AppPaths, ReadsTheEnvironmentOnEveryCall) {
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    {
        // The inner scope restores the variable before the second value is set. A path remembered
        // from the first call would show up in the last check.
        ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(first.path()));
        EXPECT_EQ(AppPaths::cacheDir(), first.path() + QStringLiteral("/Corvanel"));
    }
    ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(second.path()));
    EXPECT_EQ(AppPaths::cacheDir(), second.path() + QStringLiteral("/Corvanel"));
}

TEST(AppPaths, EnsureDirCreatesNestedFoldersAndReportsFailure) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString nested = root.path() + QStringLiteral("/a/b c/d");
    EXPECT_TRUE(AppPaths::ensureDir(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(AppPaths::ensureDir(nested));  // already there

    // A plain file where a parent folder is needed makes creation fail whatever the user's
    // permissions.
    QFile file(root.path() + QStringLiteral("/plain-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(AppPaths::ensureDir(file.fileName() + QStringLiteral("/below")));
}

}  // namespace
}  // namespace corvanel
