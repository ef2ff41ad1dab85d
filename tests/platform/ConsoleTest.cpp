/*
 * Checks how Console sorts a printed line: the source path picks the logging category, the start
 * of the text picks the level, and both decide with Qt's filter rules whether the line reaches
 * standard output. Output is captured by pointing the process's file descriptor at a file, so what
 * is compared is what really gets written. Filter rules and the sink are shared by the whole
 * process, so the last test resets them at its end.
 */
#include "platform/notify/Console.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvanel;

namespace {

TEST(Console, NamesTheCategoryAfterTheSourceFolder) {
    // The folder right below src decides, so ui/player counts as ui. With two src folders in the
    // path the later one counts, as in the model row. A file directly in src, an unknown folder, a
    // path without src and an empty path fall back to kavio.app.
    const struct {
        const char* file;
        const char* category;
    } cases[] = {
        {"/work/kavio/src/player/PlayerManager.cpp", "kavio.player"},
        {"../src/library/LibraryManager.cpp", "kavio.library"},
        {"src/platform/notify/Console.cpp", "kavio.platform"},
        {"/home/me/src/kavio/src/model/Track.cpp", "kavio.model"},
        {"/work/kavio/src/ui/player/PlayerControlsPanel.cpp", "kavio.ui"},
        {"/work/kavio/src/app/Application.cpp", "kavio.app"},
        {"/work/kavio/src/playback/dsp/BiquadEqualizer.cpp", "kavio.playback"},
        {"/work/kavio/src/main.cpp", "kavio.app"},
        {"/work/kavio/src/elsewhere/Thing.cpp", "kavio.app"},
        {"/work/kavio/tests/app/ApplicationTest.cpp", "kavio.app"},
        {"", "kavio.app"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Console::categoryOf(c.file).categoryName(), c.category) << c.file;
}

TEST(Console, PrintsErrorsAndWarningsAboveTheRest) {
    // Leading spaces do not hide an error mark. Without a mark, "Failed to" at the start or a
    // subject followed by "error:" makes a warning, while the same word inside an arrow line, or
    // "Rejected", stays information.
    const struct {
        const char* line;
        QtMsgType level;
    } cases[] = {
        {"❌ Failed to load tracks: disk I/O error", QtCriticalMsg},
        {"   ❌ indented error", QtCriticalMsg},
        {"⚠️ MPRIS: no session bus", QtWarningMsg},
        {"Failed to save listening stats: locked", QtWarningMsg},
        {"AudioService error: The file could not be opened", QtWarningMsg},
        {"✅ Kavio launched", QtInfoMsg},
        {"🔄 Restoring playback state...", QtInfoMsg},
        {"Rejected lyrics: timestamps not in order", QtInfoMsg},
        {"   → 3 candidates, the error: none", QtInfoMsg},
        {"", QtInfoMsg},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Console::levelOf(QString::fromUtf8(c.line)), c.level) << c.line;
}

// Standard output of this process into a file while it lives.
class StdoutToFile {
public:
    explicit StdoutToFile(const QString& path) {
        // Text still buffered belongs to the old output and must leave before the descriptor
        // changes.
        std::fflush(stdout);
        // Keeps the old output under another number, to be put back by the destructor.
        saved_ = ::dup(STDOUT_FILENO);
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(::fileno(file), STDOUT_FILENO);
        // The standard descriptor is now a copy of its own, so closing the stream does not close
        // the file for it.
        std::fclose(file);
    }
    ~StdoutToFile() {
        // Flushes while the descriptor still points at the file; later, the buffered lines would
        // land in the restored output.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

// The plain line goes to standard output when its category lets it through;
// a test sink gets every line whatever the rules.
TEST(Console, WritesPlainLinesThatTheRulesLetThrough) {
    // Qt ranks this variable above setFilterRules(), so the expected texts would not hold.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        GTEST_SKIP() << "QT_LOGGING_RULES overrides the rules this test sets";
    QTemporaryDir dir;
    // Without rules, information is held back while warnings and errors pass. A rule for
    // kavio.player changes nothing here, because these lines belong to kavio.app.
    const struct {
        const char* rules;
        const char* expected;
    } cases[] = {
        {"", "⚠️ a warning\n❌ an error\n"},
        {"kavio.*=true", "✅ a line\n⚠️ a warning\n❌ an error\n"},
        {"kavio.app.info=true", "✅ a line\n⚠️ a warning\n❌ an error\n"},
        {"kavio.player.info=true", "⚠️ a warning\n❌ an error\n"},
        {"kavio.*=false", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("out%1").arg(++n));
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        {
            // The inner scope ends the redirect, and with it flushes the lines, before the file is
            // read.
            StdoutToFile redirect(path);
            // This file is outside src/: its lines are the program's own, kavio.app.
            Console::print(QStringLiteral("✅ a line"));
            Console::print(QStringLiteral("⚠️ a warning"));
            Console::print(QStringLiteral("❌ an error"));
        }
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll().toStdString(), c.expected) << "rules: " << c.rules;
    }

    // The rules silence the whole program here, so lines that arrive must have gone past them to
    // the sink.
    QLoggingCategory::setFilterRules(QStringLiteral("kavio.*=false"));
    QStringList seen;
    Console::setSink([&](const QString& line) { seen << line; });
    Console::print(QStringLiteral("✅ a line"));
    Console::print(QStringLiteral("❌ an error"));
    // The sink refers to a local list, so it must be removed before the test returns.
    Console::setSink(nullptr);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(seen, QStringList({QStringLiteral("✅ a line"), QStringLiteral("❌ an error")}));
}

}  // namespace
