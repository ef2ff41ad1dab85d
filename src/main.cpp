// Two programs from this file. `kavio`, the one people start: it hands the
// files to a Kavio already running for this profile, or starts the player.
// It loads only QtCore, so a second start (opening files from a file
// manager) returns in milliseconds instead of loading the player's libraries
// first. `kavio-player` (KAVIO_PLAYER) is the player itself.
#ifdef KAVIO_PLAYER

#include "app/Application.h"

int main(int argc, char** argv) { return corvanel::runApplication(argc, argv); }

#else

#include "app/InstanceHandover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QList<QUrl> urls = corvanel::instance::urlsFromArguments(arguments, QDir::currentPath());
    if (corvanel::instance::handOver(urls))
        return 0;
    // The player lies next to this program, in the build tree and installed.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QByteArray player = QFile::encodeName(QFileInfo(self).absolutePath() + QStringLiteral("/kavio-player"));
    argv[0] = const_cast<char*>(player.constData());
    ::execv(player.constData(), argv);
    std::fprintf(stderr, "kavio: cannot start %s: %s\n", player.constData(), std::strerror(errno));
    return 127;
}

#endif
