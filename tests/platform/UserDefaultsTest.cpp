/*
 * Checks the settings store UserDefaults on real files: a value set is read back from memory at
 * once and reaches an INI file through sync(), a timed write, quitting or destruction. The fixture
 * gives each test a settings.conf in its own temporary folder. kNoTimedWrites holds the timed
 * write back where a test must decide itself when the file is written, and fileWriteCount() tells
 * how often that happened. What is on disk is read through a copy by readAsAnotherProcess(). The
 * later tests make writes fail, or kill a child process while it writes.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/files/AppPaths.h"
#include "support/ConsoleCapture.h"
#include "support/EndProcess.h"
#include "support/SmallFileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// Long enough that only sync() writes in a test.
constexpr auto kNoTimedWrites = std::chrono::hours(1);

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every key of an INI file as another process reads it: through a copy
// under a new name, so that no cache of this process answers.
QVariantMap readAsAnotherProcess(const QString& path, QSettings::Status* status = nullptr) {
    // The copy lies beside the original, so the folder must be writable. A new UUID for each call
    // keeps repeated reads apart.
    const QString copy = QFileInfo(path).absolutePath() + QStringLiteral("/.read-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".conf");
    QVariantMap values;
    // Without a copy the map is empty and the status stays as the caller set it, so a caller that
    // checks the status should start it with an error value.
    if (!QFile::copy(path, copy))
        return values;
    {
        // The INI format keeps no type for plain values: a stored 1 comes back as the text "1",
        // which is why the tests compare with strings. The inner scope ends this object before its
        // file is removed.
        QSettings settings(copy, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key));
        if (status)
            *status = settings.status();
    }
    // Some tests list the folder afterwards and expect no stray files in it.
    QFile::remove(copy);
    return values;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString file() const { return dir_.path() + QStringLiteral("/settings.conf"); }
    QString folder() const { return dir_.path(); }
    void writeFile(const QByteArray& contents) const { writeFileAt(file(), contents); }
    // The ASSERTs leave only this helper when they fail; the calling test goes on. The data is
    // surely in the file once the QFile has been closed by its destructor, at the end of the call.
    static void writeFileAt(const QString& path, const QByteArray& contents) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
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
    // A second instance, made after the first is gone, has only the file to read from.
    UserDefaults reopened(file());
    EXPECT_EQ(reopened.filePath(), file());
    EXPECT_EQ(reopened.boolValue(QStringLiteral("showLyrics")), std::optional<bool>(true));
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("volume")), std::optional<double>(0.625));
    // Set as an int and read as a double: in the file it is just digits.
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("count")), std::optional<double>(42));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("title")),
              std::optional<QString>(QStringLiteral("Ünïcode, with comma; and = sign")));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("group/nested.key")), std::optional<QString>(QStringLiteral("deep")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("neverWritten")));
    // The second argument is returned when the key is absent, in place of nullopt.
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("neverWritten"), 0.5), 0.5);
}

TEST_F(UserDefaultsTest, ValuesAreWrittenWhenTheInstanceGoesAway) {
    { UserDefaults(file()).setValue(QStringLiteral("volume"), 0.5); }
    // The instance above was a temporary and ended with its statement, without sync(). Its
    // destructor must have finished the write before this second instance opens the file.
    EXPECT_EQ(UserDefaults(file()).doubleValue(QStringLiteral("volume")), std::optional<double>(0.5));
}

TEST_F(UserDefaultsTest, NonFiniteNumbersWrittenThroughTheApiReadAsAbsent) {
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    {
        UserDefaults defaults(file());
        for (int i = 0; i < 3; ++i)
            defaults.setValue(QStringLiteral("n%1").arg(i), cases[i]);
        // Checked on the live instance first, then on a reopened one, because the value in memory
        // and its text in the file take different ways to a number.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(defaults.doubleValue(QStringLiteral("n%1").arg(i)), std::nullopt) << i;
    }
    UserDefaults reopened(file());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reopened.doubleValue(QStringLiteral("n%1").arg(i)), std::nullopt) << i;
        // A caller that gives a fallback gets it, never NaN or an infinity.
        EXPECT_EQ(reopened.doubleValue(QStringLiteral("n%1").arg(i), 0.25), 0.25) << i;
    }
}

// What one key must give through each typed reader. nullopt means absent for that type, even when
// the key is in the file.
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
    // Passing the length matters: a conversion that stops at the NUL would lose the lines after
    // it, "last" among them. The 1 taken off is the terminator of the literal itself.
    writeFile(QByteArray(kIni, sizeof(kIni) - 1));  // the junk holds a NUL byte
    // The text of a value stays readable where its number does not: 1e999 overflows a double, and
    // 12abc and 0x10 are not plain decimal numbers. An unquoted comma makes "list" a list, so it
    // has no single text either. "last" proves that reading goes on past all the junk.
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
        // The fallback stands in exactly where the plain reader finds nothing: "word" gives -1.0,
        // "volume" still 0.75.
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
    // 131 is odd, so 256 steps in a row pass through each byte value once (7, 138, 13 and so on).
    // The 4096 bytes hold each value 16 times, NUL and line ends included, and are the same in
    // each run.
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
    // Case does not matter, and of the numbers only 1 and 0 count. "2" and "on" are absent rather
    // than true, so a fallback applies to them.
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
        // Written first, so that the removal has to take the key out of an existing file and not
        // merely cancel a change that was never saved.
        defaults.sync();
        defaults.remove(QStringLiteral("volume"));
        EXPECT_FALSE(defaults.contains(QStringLiteral("volume")));
        EXPECT_FALSE(defaults.value(QStringLiteral("volume")).isValid());
        EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), std::nullopt);
        defaults.remove(QStringLiteral("neverWritten"));  // harmless
    }
    // The removal was never synced; the destructor of the instance above had to carry it to the
    // file.
    UserDefaults reopened(file());
    EXPECT_FALSE(reopened.contains(QStringLiteral("volume")));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("yes")));
}

// QSettings writes no file for no keys; the removal must still reach the disk.
TEST_F(UserDefaultsTest, RemovingTheLastKeyLeavesAnEmptyFile) {
    UserDefaults defaults(file());
    defaults.setValue(QStringLiteral("only"), 1);
    defaults.sync();
    defaults.remove(QStringLiteral("only"));
    defaults.sync();
    EXPECT_TRUE(QFileInfo::exists(file()));
    EXPECT_FALSE(UserDefaults(file()).contains(QStringLiteral("only")));
    // The empty file must not leave the instance in a state where later changes are taken for
    // already saved.
    defaults.setValue(QStringLiteral("again"), 2);  // and the next write works as before
    defaults.sync();
    EXPECT_EQ(UserDefaults(file()).doubleValue(QStringLiteral("again")), std::optional<double>(2));
}

TEST_F(UserDefaultsTest, StandardLivesInTheConfigFolderAndCanBeReplaced) {
    // Drops whatever instance was set before, so that the next call of standard() makes the
    // default one.
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(UserDefaults::standard().filePath(), AppPaths::configDir() + QStringLiteral("/Corvanel.conf"));
    // Two calls must return the same object, or changes made through one would be missed by the
    // other.
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());

    auto replacement = std::make_unique<UserDefaults>(file());
    // Ownership goes with the move below, so this pointer serves only to compare addresses and is
    // not dereferenced.
    UserDefaults* raw = replacement.get();
    UserDefaults::setStandard(std::move(replacement));
    EXPECT_EQ(&UserDefaults::standard(), raw);
    UserDefaults::setStandard(nullptr);
    EXPECT_NE(&UserDefaults::standard(), raw);
    EXPECT_EQ(UserDefaults::standard().filePath(), AppPaths::configDir() + QStringLiteral("/Corvanel.conf"));
    // The standard instance is shared by the whole process and outlives the test, so the
    // replacement must not stay for those that follow.
    UserDefaults::setStandard(nullptr);
}

// The file is the one QSettings writes, byte for byte, and reads back the
// same values, for every kind of value the program keeps.
TEST_F(UserDefaultsTest, TheFileIsTheOneQSettingsWrites) {
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    // Chosen where the INI form needs special care: a text starting with @, which QSettings uses
    // to mark typed values; commas, which separate list items; quotes and line ends; a key named
    // like the General section, where keys without a group go; nested keys, and keys with blanks
    // or a percent sign.
    const std::pair<const char*, QVariant> cases[] = {
        {"flagOn", true},
        {"flagOff", false},
        {"count", 42},
        {"negative", -7},
        {"large", qlonglong(1) << 40},
        {"volume", 0.625},
        {"tiny", 1e-300},
        {"third", 1.0 / 3.0},
        {"text", QStringLiteral("Ünïcode, with comma; and = sign")},
        {"empty", QString()},
        {"at", QStringLiteral("@not a variant")},
        {"lines", QStringLiteral("one\ntwo\t\"three\"\\")},
        {"commas", QStringLiteral("1, 2")},
        {"names", QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QString()}},
        {"noNames", QStringList{}},
        {"mixed", QVariantList{1, QStringLiteral("x"), true, 2.5}},
        {"bytes", binary},
        {"noBytes", QByteArray()},
        {"map", QVariantMap{{QStringLiteral("k"), 1}, {QStringLiteral("n"), QStringLiteral("s")}}},
        {"id", QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"))},
        {"General", QStringLiteral("top level")},
        {"group/nested.key", QStringLiteral("deep")},
        {"group/sub/leaf", 3},
        {"key with spaces/and%percent", QStringLiteral("odd key")},
    };
    const QString reference = folder() + QStringLiteral("/reference.conf");
    {
        // No timed write may come between, so that the whole table goes out in the single write
        // counted below.
        UserDefaults defaults(file(), kNoTimedWrites);
        QSettings plain(reference, QSettings::IniFormat);
        for (const auto& [key, value] : cases) {
            defaults.setValue(QLatin1String(key), value);
            plain.setValue(QLatin1String(key), value);
        }
        defaults.sync();
        // Both must be on disk before the bytes are compared, since QSettings delays its writes as
        // well.
        plain.sync();
        ASSERT_EQ(plain.status(), QSettings::NoError);
        EXPECT_EQ(defaults.fileWriteCount(), 1u);
    }
    EXPECT_EQ(readBytes(file()), readBytes(reference));
    const QVariantMap expected = readAsAnotherProcess(reference);
    // If the reference had lost a key, the loop below would quietly check fewer.
    ASSERT_EQ(expected.size(), qsizetype(std::size(cases)));
    UserDefaults reopened(file());
    // Expected values come from the reference file and not from the table, because types change on
    // the way: 42 goes in as a number and comes back as text.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(reopened.contains(it.key()));
        EXPECT_EQ(reopened.value(it.key()), it.value());
    }
}

// A file written before (by hand or by an earlier version) keeps reading the
// same after this instance has written it again.
TEST_F(UserDefaultsTest, AnExistingFileReadsTheSameAfterItIsWrittenAgain) {
    writeFile("[General]\n"
              "EqualizerEnabled=true\n"
              "EqualizerPreset=rock\n"
              "EqualizerGains=1, -2.5, 0, 3\n"
              "volume=0.75\n"
              "count=12\n"
              "flag=yes\n"
              "cover=@ByteArray(\\x89PNG\\r\\n)\n"
              "map=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k\\0\\0\\0\\x2\\0\\0\\0\\0\\x1)\n"
              "quoted=\"a, b\"\n"
              "\n[window]\n"
              "frame=@Rect(10 20 300 400)\n"
              "pinned=false\n");
    const QVariantMap before = readAsAnotherProcess(file());
    // Nine keys under General and two under window. A line that failed to parse would be missing
    // both before and after, and the comparison below could not notice.
    ASSERT_EQ(before.size(), 11);
    // Makes sure that the escaped bytes really decode to a map; otherwise only some broken value
    // would be compared with itself.
    EXPECT_EQ(before.value(QStringLiteral("map")).typeId(), QMetaType::QVariantMap);
    {
        UserDefaults defaults(file(), kNoTimedWrites);
        EXPECT_EQ(defaults.boolValue(QStringLiteral("EqualizerEnabled")), std::optional<bool>(true));
        EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), std::optional<double>(0.75));
        // A change is needed, as sync() writes nothing when there is nothing new.
        defaults.setValue(QStringLiteral("added"), 1);
        defaults.sync();
        ASSERT_EQ(defaults.fileWriteCount(), 1u);
    }
    QVariantMap after = readAsAnotherProcess(file());
    // take() also removes the one key that was added, so that the rest can be compared as a whole
    // with the earlier state.
    EXPECT_EQ(after.take(QStringLiteral("added")), QVariant(QStringLiteral("1")));
    EXPECT_EQ(after, before);
    UserDefaults reopened(file());
    EXPECT_EQ(reopened.boolValue(QStringLiteral("EqualizerEnabled")), std::optional<bool>(true));
    EXPECT_EQ(reopened.boolValue(QStringLiteral("window/pinned")), std::optional<bool>(false));
    EXPECT_EQ(reopened.value(QStringLiteral("EqualizerGains")).toStringList(),
              QStringList({QStringLiteral("1"), QStringLiteral("-2.5"), QStringLiteral("0"), QStringLiteral("3")}));
}

// Changes are read back at once and go to the file together, off the caller's thread.
TEST_F(UserDefaultsTest, AHundredChangesInARowReachTheFileOnce) {
    writeFile("[General]\nkept=1\n");
    const QByteArray original = readBytes(file());
    UserDefaults defaults(file(), kNoTimedWrites);
    for (int i = 0; i < 100; ++i) {
        // The same key is set a hundred times and only its last value counts: 99 / 100.0 gives the
        // 0.99 expected on disk.
        defaults.setValue(QStringLiteral("volume"), i / 100.0);
        defaults.setValue(QStringLiteral("key%1").arg(i), i);
        EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), std::optional<double>(i / 100.0));
    }
    defaults.remove(QStringLiteral("key7"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("key7")));
    EXPECT_EQ(readBytes(file()), original);  // nothing written yet
    EXPECT_EQ(defaults.fileWriteCount(), 0u);
    defaults.sync();
    EXPECT_EQ(defaults.fileWriteCount(), 1u);
    defaults.sync();  // nothing new: no write
    EXPECT_EQ(defaults.fileWriteCount(), 1u);
    const QVariantMap onDisk = readAsAnotherProcess(file());
    // "kept" from the old file, "volume", and key0 to key99 without key7.
    EXPECT_EQ(onDisk.size(), 1 + 1 + 99);
    EXPECT_EQ(onDisk.value(QStringLiteral("volume")), QVariant(QStringLiteral("0.99")));
    EXPECT_EQ(onDisk.value(QStringLiteral("key99")), QVariant(QStringLiteral("99")));
    EXPECT_FALSE(onDisk.contains(QStringLiteral("key7")));
    EXPECT_EQ(onDisk.value(QStringLiteral("kept")), QVariant(QStringLiteral("1")));
}

// The worker writes a burst by itself once its window has passed.
TEST_F(UserDefaultsTest, ABurstIsWrittenWithoutAsking) {
    UserDefaults defaults(file(), 10ms);
    defaults.setValue(QStringLiteral("volume"), 0.5);
    defaults.setValue(QStringLiteral("muted"), true);
    QElapsedTimer safety;
    safety.start();
    // Waits up to 20 seconds, far beyond the 10 ms window, so that a slow machine does not fail
    // the test. sync() must not be called here, as it would do the write that the worker is meant
    // to do.
    while (defaults.fileWriteCount() == 0 && safety.elapsed() < 20000)
        QThread::msleep(2);
    ASSERT_GE(defaults.fileWriteCount(), 1u);
    const QVariantMap onDisk = readAsAnotherProcess(file());
    EXPECT_EQ(onDisk.value(QStringLiteral("volume")), QVariant(QStringLiteral("0.5")));
    EXPECT_EQ(onDisk.value(QStringLiteral("muted")), QVariant(QStringLiteral("true")));
}

TEST_F(UserDefaultsTest, QuittingTheApplicationWritesWhatIsPending) {
    UserDefaults defaults(file(), kNoTimedWrites);
    defaults.setValue(QStringLiteral("volume"), 0.25);
    // Calls the signal by name, which does not end the test run. The direct connection runs it
    // before the call returns, so the write can be checked on the next line. The instance is still
    // alive there, so its destructor cannot be what wrote.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(defaults.fileWriteCount(), 1u);
    EXPECT_EQ(readAsAnotherProcess(file()).value(QStringLiteral("volume")), QVariant(QStringLiteral("0.25")));
}

// Another program replaced the file while our write was pending: everything
// we hold is written over it, the keys it added stay, the ones we removed go.
TEST_F(UserDefaultsTest, AFileReplacedBehindOurBackGetsOurWholeState) {
    UserDefaults defaults(file(), kNoTimedWrites);
    defaults.setValue(QStringLiteral("ours"), 1);
    defaults.setValue(QStringLiteral("group/ours"), 1);
    defaults.setValue(QStringLiteral("removedByUs"), 1);
    defaults.setValue(QStringLiteral("doomed/a"), 1);
    // Puts these keys in the file first, so that the store has a saved state that the other
    // program then replaces.
    defaults.sync();
    defaults.setValue(QStringLiteral("pending"), 2);
    defaults.remove(QStringLiteral("removedByUs"));
    // Removes a whole group and not just the key "doomed/a": the other program's "doomed/b", which
    // this instance never held, must go as well.
    defaults.remove(QStringLiteral("doomed"));

    const QString other = folder() + QStringLiteral("/other.conf");
    // One line for each rule: "foreign" and "group/foreign" are new and stay, "ours" is 0 here and
    // must return to 1, and "removedByUs" and the doomed group must not come back.
    writeFileAt(other, "[General]\nforeign=3\nours=0\nremovedByUs=9\n\n[doomed]\nb=1\n\n[group]\nforeign=4\n");
    // A rename puts the new file in place in one step, as programs that save through a temporary
    // file do. The path then leads to another inode, so this is not the file the instance last
    // wrote.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file()).constData()), 0);

    defaults.sync();
    const QVariantMap onDisk = readAsAnotherProcess(file());
    const QVariantMap expected{
        {QStringLiteral("ours"), QStringLiteral("1")},        {QStringLiteral("group/ours"), QStringLiteral("1")},
        {QStringLiteral("pending"), QStringLiteral("2")},     {QStringLiteral("foreign"), QStringLiteral("3")},
        {QStringLiteral("group/foreign"), QStringLiteral("4")},
    };
    EXPECT_EQ(onDisk, expected);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("ours")), std::optional<double>(1));
}

// ---- a write that fails: the values stay in memory, one warning, the next good write carries all ----

using Step = std::function<bool()>;

// Drives one store through good write, failure, recovery and a second failure. block() makes the
// file impossible to write and unblock() undoes that; each returns false when it could not do so,
// which ends the check. The folder must exist, and the first write has to work.
void expectKeptInMemoryUntilAWriteWorks(const QString& file, const Step& block, const Step& unblock) {
    const QString warning = QStringLiteral("⚠️ Settings could not be saved to ");
    // Declared before the store so that it is destroyed after it, and still captures what the
    // store's destructor may print.
    test::ConsoleCapture console;
    UserDefaults defaults(file, kNoTimedWrites);
    defaults.setValue(QStringLiteral("before"), 1);
    defaults.sync();
    ASSERT_EQ(defaults.fileWriteCount(), 1u);
    const QByteArray good = readBytes(file);

    ASSERT_TRUE(block());
    const QString big(48 * 1024, u'x');  // more than a full disk takes
    defaults.setValue(QStringLiteral("during"), big);
    defaults.sync();
    defaults.setValue(QStringLiteral("during2"), 2);
    defaults.remove(QStringLiteral("before"));
    // The second sync() fails as well. It has new changes to write, so a store that warned at each
    // failure would be caught by the count below.
    defaults.sync();
    // Only writes that worked are counted: still the one from before the block.
    EXPECT_EQ(defaults.fileWriteCount(), 1u);
    EXPECT_EQ(console.count(warning), 1) << console.lines.join(u'\n').toStdString();
    EXPECT_EQ(defaults.stringValue(QStringLiteral("during")), std::optional<QString>(big));
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("during2")), std::optional<double>(2));
    EXPECT_FALSE(defaults.contains(QStringLiteral("before")));
    EXPECT_EQ(readBytes(file), good);  // the old file, whole

    ASSERT_TRUE(unblock());
    defaults.setValue(QStringLiteral("after"), 3);
    defaults.sync();
    // One good write is enough for the two failed ones: it carries both values set during the
    // failure, the removal, and the new value.
    EXPECT_EQ(defaults.fileWriteCount(), 2u);
    const QVariantMap onDisk = readAsAnotherProcess(file);
    EXPECT_EQ(onDisk.value(QStringLiteral("during")), QVariant(big));
    EXPECT_EQ(onDisk.value(QStringLiteral("during2")), QVariant(QStringLiteral("2")));
    EXPECT_EQ(onDisk.value(QStringLiteral("after")), QVariant(QStringLiteral("3")));
    EXPECT_FALSE(onDisk.contains(QStringLiteral("before")));

    // A new failure streak warns again.
    ASSERT_TRUE(block());
    // One character longer than before, so that it is a real change and again a large one.
    defaults.setValue(QStringLiteral("later"), QString(big + u'y'));
    defaults.sync();
    // The good write in between ended the first streak. Without it the count would stay at 1.
    EXPECT_EQ(console.count(warning), 2);
    // Undone before the store goes away, so that its destructor finds the file writable for the
    // value still pending.
    ASSERT_TRUE(unblock());
    // Lists hidden files as well, so that a leftover whose name starts with a dot is not missed.
    // Neither the failed writes nor the good ones may leave a ".saving-" file.
    const QStringList names = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        EXPECT_FALSE(name.contains(QStringLiteral(".saving-"))) << name.toStdString();
}

bool runMount(const QStringList& arguments) {
    QProcess mount;
    mount.start(QStringLiteral("mount"), arguments);
    // waitForFinished() is also false when the program could not be started or took over 30
    // seconds. The exit code means something only after a normal exit, so that is asked first.
    return mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

TEST_F(UserDefaultsTest, AReadOnlyFileKeepsTheValuesInMemory) {
    if (::geteuid() == 0) {
        // Root writes through permissions: a file system mounted read-only instead.
        test::SmallFileSystem fs(test::SmallFileSystem::Kind::tmpfs, 1024);
        if (!fs.isMounted())
            GTEST_SKIP() << fs.whyNot().toStdString();
        const QString path = fs.path();
        // Makes a step that remounts the file system in the given mode. Path and mode are captured
        // by value because the inner function is called after this one has returned; the mode must
        // be a string literal, since only its pointer is kept.
        const auto remount = [path](const char* mode) {
            return [path, mode] {
                return runMount({QStringLiteral("-o"), QStringLiteral("remount,") + QLatin1String(mode), path});
            };
        };
        expectKeptInMemoryUntilAWriteWorks(path + QStringLiteral("/settings.conf"), remount("ro"), remount("rw"));
        return;
    }
    const QString path = file();
    // The folder stays writable, so renaming a new file over this one would still succeed. The
    // test expects the permission of the file itself to be respected.
    expectKeptInMemoryUntilAWriteWorks(
        path, [path] { return ::chmod(QFile::encodeName(path).constData(), 0444) == 0; },
        [path] { return ::chmod(QFile::encodeName(path).constData(), 0644) == 0; });
}

TEST_F(UserDefaultsTest, AFullDiskKeepsTheValuesInMemory) {
    test::SmallFileSystem fs(test::SmallFileSystem::Kind::tmpfs, 512);
    if (!fs.isMounted())
        GTEST_SKIP() << fs.whyNot().toStdString();
    const QString filler = fs.path() + QStringLiteral("/filler");
    // Blocking uses up the space and unblocking deletes the filler, whose name must match the file
    // that fill() makes. If it did not, remove() would return false and the check would stop
    // there.
    expectKeptInMemoryUntilAWriteWorks(
        fs.path() + QStringLiteral("/settings.conf"),
        [&fs] {
            fs.fill();
            return true;
        },
        [filler] { return QFile::remove(filler); });
}

// ---- a writer killed in the middle of its writes ----

const char kChildFileVariable[] = "CORVANEL_DEFAULTS_CHILD_FILE";

// The number, a colon, and 65536 copies of one letter that follows from the number: 0 gives a, 27
// gives b. The whole text can be rebuilt from its first part, so a record cut short or mixed from
// two writes shows.
QString recordFor(qint64 n) { return QStringLiteral("%1:").arg(n) + QString(64 * 1024, QChar(char16_t(u'a' + n % 26))); }

bool isRecord(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    bool ok = false;
    const qint64 n = text.left(colon).toLongLong(&ok);
    // A missing colon gives -1 and one at the very start gives 0; both mean there is no number.
    // The rest is compared with a freshly built record.
    return colon > 0 && ok && text == recordFor(n);
}

// Runs in a child process started by the test below (skipped otherwise):
// changes the settings as fast as it can until it is killed.
TEST(UserDefaultsChild, WritesUntilKilled) {
    const QByteArray path = qgetenv(kChildFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of the killed-writer test";
    // With no delay window the worker writes as often as it can, so a kill at a random moment is
    // likely to hit a write.
    UserDefaults defaults(QString::fromUtf8(path), 0ms);
    QElapsedTimer safety;
    safety.start();
    // Ends after a minute even if the parent died and nobody kills this process.
    for (qint64 n = 1; safety.elapsed() < 60000; ++n) {
        defaults.setValue(QStringLiteral("record"), recordFor(n));
        QThread::usleep(200);
    }
    ::_exit(3);  // nobody killed us
}

TEST_F(UserDefaultsTest, AWriterKilledMidWritesLeavesAReadableFile) {
    {
        // Writes a complete file first, so that there is something to read even if a child dies
        // before its first own write. No child sets "fixed" itself; it must survive because each
        // writer carries over what it found.
        UserDefaults defaults(file(), kNoTimedWrites);
        defaults.setValue(QStringLiteral("fixed"), true);
        defaults.setValue(QStringLiteral("record"), recordFor(0));
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildFileVariable), file());
        child.setProcessEnvironment(env);
        // Starts this same test program again with only the child test selected. The variable set
        // above tells it which file to write and keeps it from skipping.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=UserDefaultsChild.*")});
        ASSERT_TRUE(child.waitForStarted());
        // Let it replace the file a few times (a new inode each), then kill it.
        struct stat st {};
        // Starts from the inode as it is now, so that only files put in place after this moment
        // are counted.
        ino_t last = ::stat(QFile::encodeName(file()).constData(), &st) == 0 ? st.st_ino : 0;
        int replaced = 0;
        QElapsedTimer safety;
        safety.start();
        // Waits for 2, 3, 4 and 5 replacements in the four rounds and looks every 100 to 1000
        // microseconds, so the kill falls at varying moments. Replacements between two looks count
        // as one. The loop also ends when the child does, so a failed child does not cost 30
        // seconds.
        while (replaced < 2 + round && safety.elapsed() < 30000 && child.state() == QProcess::Running) {
            if (::stat(QFile::encodeName(file()).constData(), &st) == 0 && st.st_ino != last) {
                last = st.st_ino;
                ++replaced;
            }
            QThread::usleep(100 + 300 * round);
        }
        // A child that ended by itself was not killed in the middle of anything, and the round
        // would prove nothing; its output tells why.
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAll().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        // QProcess reports an end by a signal as CrashExit. A normal exit here would mean that the
        // kill came too late.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        // Starts as an error, because the reader leaves it untouched when the file cannot be
        // copied.
        QSettings::Status status = QSettings::AccessError;
        const QVariantMap onDisk = readAsAnotherProcess(file(), &status);
        EXPECT_EQ(status, QSettings::NoError);
        EXPECT_EQ(onDisk.value(QStringLiteral("fixed")), QVariant(QStringLiteral("true")));
        // Which record is there depends on the moment of the kill, so any number will do as long
        // as the record is whole.
        EXPECT_TRUE(isRecord(onDisk.value(QStringLiteral("record")).toString()))
            << onDisk.value(QStringLiteral("record")).toString().left(40).toStdString();
        EXPECT_EQ(onDisk.size(), 2);
    }
    // The next writer clears what the killed ones left behind.
    {
        // A plain writer with one change; its destructor writes at the end of this scope, and the
        // folder is listed only after that.
        UserDefaults defaults(file(), kNoTimedWrites);
        EXPECT_EQ(defaults.boolValue(QStringLiteral("fixed")), std::optional<bool>(true));
        defaults.setValue(QStringLiteral("after"), 1);
    }
    // Includes hidden files. Exactly one name may remain: no temporary file of the four killed
    // writers, and no copy made for reading.
    const QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names, QStringList{QStringLiteral("settings.conf")});
}

}  // namespace
}  // namespace corvanel
