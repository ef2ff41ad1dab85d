/*
 * Wraps an inotify descriptor in a socket notifier, so file events arrive through the Qt event
 * loop and become the changed signal.
 */
#include "dj/TasteFileWatch.h"

#include <QFile>
#include <QSocketNotifier>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvanel {

TasteFileWatch::TasteFileWatch(const QString& path, QObject* parent) : QObject(parent) {
    // Non-blocking, because readEvents() reads until nothing is left and would otherwise hang on
    // the last read.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    const QByteArray name = QFile::encodeName(path);
    if (inotify_add_watch(fd_, name.constData(), IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TasteFileWatch::readEvents);
}

TasteFileWatch::~TasteFileWatch() { cancel(); }

void TasteFileWatch::cancel() {
    cancelled_ = true;
    if (notifier_) {
        notifier_->setEnabled(false);
        // The notifier goes before the descriptor it watches is closed.
        delete notifier_;
        notifier_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TasteFileWatch::readEvents() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        // The events are drained without being told apart, so a burst read together gives one
        // signal.
        any = true;
    }
    if (any && !cancelled_)
        Q_EMIT changed();
}

}  // namespace corvanel
