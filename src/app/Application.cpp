#include "app/Application.h"

#include <QApplication>
#include <QMainWindow>

namespace corvanel {

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavio"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kavio"));
    window.resize(960, 640);
    window.show();
    return app.exec();
}

}  // namespace corvanel
