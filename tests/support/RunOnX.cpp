/*
 * Starts this test program again with a filter for one test and asks it for the xcb platform, then
 * checks the exit code and the printed summary. The second run knows itself by its platform name
 * and so doesn't start a third.
 */
#include "support/RunOnX.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace corvanel::test {

void expectPassesOnX(const QString& name) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "this is the X run; " << name.toStdString() << " runs in it";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (the tests run under xvfb-run)";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANEL_TEST_QPA"), QStringLiteral("xcb"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString out = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    // GoogleTest also exits with 0 when the test was skipped, so the summary must count one pass.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

}  // namespace corvanel::test
