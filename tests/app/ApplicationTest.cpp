#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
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

// An empty home restores nothing but says so; a saved track that no longer
// exists is forgotten, and the empty restore is on the playback timeline.
TEST(KavioProcess, RestoresThePlaybackStateAtLaunch) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(var), home.path() + QLatin1Char('/') + QLatin1String(var));
    const QString configDir = home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel");
    const auto run = [&](QByteArray* output) {
        QProcess kavio;
        kavio.setProcessEnvironment(env);
        kavio.setProcessChannelMode(QProcess::MergedChannels);
        kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
        ASSERT_TRUE(kavio.waitForStarted());
        while (!output->contains("✅ Playback state restored") && kavio.waitForReadyRead(30000))
            *output += kavio.readAll();
        kavio.terminate();
        ASSERT_TRUE(kavio.waitForFinished(30000));
        *output += kavio.readAll();
        EXPECT_EQ(kavio.exitCode(), 0);
    };

    QByteArray first;
    run(&first);
    EXPECT_TRUE(first.contains("✅ Playback state restored")) << first.toStdString();
    EXPECT_TRUE(first.contains("⚠️ [TASK-71] No lastPlayedTrackID found in settings"));

    QSettings config(configDir + QStringLiteral("/Corvanel.conf"), QSettings::IniFormat);
    config.setValue(QStringLiteral("lastPlayedTrackID"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    config.sync();
    QByteArray second;
    run(&second);
    EXPECT_TRUE(second.contains("❌ [TASK-71] Track not found in library for ID: 6F9619FF-8B86-D011-B42D-00C04FC964FF"))
        << second.toStdString();
    QSettings after(configDir + QStringLiteral("/Corvanel.conf"), QSettings::IniFormat);
    EXPECT_FALSE(after.contains(QStringLiteral("lastPlayedTrackID")));
    QByteArray timeline;
    QDirIterator files(home.path(), {QStringLiteral("kavio-playback.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile log(files.next());
        if (log.open(QIODevice::ReadOnly))
            timeline += log.readAll();
    }
    EXPECT_TRUE(timeline.contains("player.restore.empty")) << timeline.toStdString();
}

}  // namespace
