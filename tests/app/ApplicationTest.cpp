#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The real executable in a home of its own: it starts, opens its store,
// prints its launch lines and quits cleanly when asked to terminate.
TEST(KavioProcess, StartsOpensTheStoreAndQuitsCleanly) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(var), home.path() + QLatin1Char('/') + QLatin1String(var));
    QProcess kavio;
    kavio.setProcessEnvironment(env);
    kavio.setProcessChannelMode(QProcess::MergedChannels);
    kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
    ASSERT_TRUE(kavio.waitForStarted());
    QByteArray output;
    while (!output.contains("✅ Kavio launched") && kavio.waitForReadyRead(30000))
        output += kavio.readAll();
    EXPECT_TRUE(output.contains("✅ Core Data store loaded: CorvanelModel.sqlite")) << output.toStdString();
    EXPECT_TRUE(output.contains("✅ Settings synced"));
    ASSERT_TRUE(output.contains("✅ Kavio launched")) << output.toStdString();
    kavio.terminate();
    ASSERT_TRUE(kavio.waitForFinished(30000));
    output += kavio.readAll();
    EXPECT_EQ(kavio.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kavio.exitCode(), 0);
    EXPECT_TRUE(output.contains("👋 Kavio quit"));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/XDG_DATA_HOME/Corvanel/CorvanelModel.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel/Corvanel.conf")));
}

}  // namespace
