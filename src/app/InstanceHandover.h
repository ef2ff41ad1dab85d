#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The client side of Kavio's single-instance socket. QtCore and POSIX only:
// the launcher hands files to a running player with it before anything of
// the player is loaded.
namespace corvanel::instance {

inline constexpr char kMessageHeader[] = "KAVIO/1\n";
inline constexpr int kPeerTimeoutMs = 2000;

// $XDG_RUNTIME_DIR, else a 0700 folder in the cache folder; the name is
// tied to the configuration folder, so each profile has its own instance.
QString socketPath();
// Command-line arguments as absolute file URLs (relative paths against `cwd`).
QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& cwd);
QByteArray encode(const QList<QUrl>& urls);
// True when a running instance acknowledged the files.
bool handOver(const QList<QUrl>& urls, int timeoutMs = kPeerTimeoutMs);

}  // namespace corvanel::instance
