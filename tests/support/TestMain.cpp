// GoogleTest main for every test executable: an offscreen QApplication and
// temporary XDG folders that are removed when the process ends.
#include "support/TempXdg.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("CORVANEL_TEST_QPA").isEmpty() ? QByteArray("offscreen")
                                                                       : qgetenv("CORVANEL_TEST_QPA"));
    // Tests never reach the internet: loopback requests must not go to a proxy.
    for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(proxy);
    corvanel::test::TempXdg xdg;  // before anything reads a path
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
