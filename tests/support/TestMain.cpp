// GoogleTest main for every test executable: an offscreen QApplication and
// temporary XDG folders that are removed when the process ends.
#include "app/WindowManager.h"
#include "support/TempXdg.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("CORVANEL_TEST_QPA").isEmpty() ? QByteArray("offscreen")
                                                                       : qgetenv("CORVANEL_TEST_QPA"));
    // Tests never reach the internet: loopback requests must not go to a proxy.
    for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(proxy);
    // One GStreamer plugin registry for every test process of the build: in
    // the fresh cache folder below, each process would scan all plugins again
    // (seconds of CPU each, most of a test's own time).
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY", CORVANEL_TEST_GST_REGISTRY);
    corvanel::test::TempXdg xdg;  // before anything reads a path
    QApplication app(argc, argv);
    corvanel::WindowManager::installAsWindowControls();  // as the launch does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
