#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QTemporaryDir>

namespace corvanel::bench {

// Prints one result line and keeps it for results.txt.
void report(const char* name, double value);
// Peak resident set size of this process so far, in KiB.
long peakRssKiB();
// A square JPEG cover with a gradient from `start` and `strokes` random
// ellipses, so it costs as much to decode as a photo.
QByteArray makeTexturedCover(int seed, int size, int strokes, int maxRadius, int quality, const QColor& start);
// Encodes `buffers` buffers of a test tone to an MP3 file with GStreamer.
bool encodeToneMp3(const QString& path, int buffers);

// Points XDG folders at a temporary folder for the run.
class TempHome {
public:
    TempHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace corvanel::bench
