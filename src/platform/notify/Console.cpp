#include "platform/notify/Console.h"

#include <QMutex>
#include <cstdio>

namespace corvanel {
namespace {
Console::Sink& sink() {
    static Console::Sink s;
    return s;
}
QMutex& outputMutex() {
    static QMutex m;
    return m;
}
}  // namespace

void Console::print(const QString& line) {
    QMutexLocker lock(&outputMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::setSink(Sink s) {
    QMutexLocker lock(&outputMutex());
    sink() = std::move(s);
}

}  // namespace corvanel
