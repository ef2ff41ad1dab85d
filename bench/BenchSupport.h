#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

namespace corvanel {
class Track;
}

namespace corvanel::bench {

// Prints one result line and keeps it for results.txt.
void report(const char* name, double value);
// Peak resident set size of this process so far, in KiB.
long peakRssKiB();
// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"...), 0 when absent.
long procStatusKiB(const char* field);
// The same field of another process (`pid` > 0), or of this one.
long processStatusKiB(qint64 pid, const char* field);
// The median of the samples (the upper one of an even count).
double median(std::vector<double> samples);
// The q-quantile (0...1) of the samples by nearest rank; 0 without samples.
double percentile(std::vector<double> samples, double q);
// Runs a real event loop for `seconds`.
void runEventsFor(double seconds);
// Seconds on the steady clock.
double wallSeconds();
// CPU seconds (user + system) this process has used so far.
double cpuSeconds();
// The process's CPU use in percent of one core over `seconds` of a real event
// loop (processEvents with a time limit would count its own spinning).
double cpuPercentOver(double seconds);

// A JPEG picture with a gradient from `start` and `strokes` random ellipses,
// so it costs as much to decode as a photo.
QByteArray makeTexturedPicture(int seed, int width, int height, int strokes, int maxRadius, int quality,
                               const QColor& start);
// The same, square.
QByteArray makeTexturedCover(int seed, int size, int strokes, int maxRadius, int quality, const QColor& start);
// `count` distinct covers of `size` pixels, a hue apart each, for the albums
// of a generated library.
QList<QByteArray> makeAlbumCovers(int count, int size, int strokes, int maxRadius, int quality);
// Runs a gst-launch description to its end; true when it reached the end of
// stream (within `timeoutSeconds` when above 0).
bool runPipelineToEos(const QByteArray& description, double timeoutSeconds = 0);
// Encodes `buffers` buffers of a test tone to an MP3 file with GStreamer.
bool encodeToneMp3(const QString& path, int buffers);
// Writes `seconds` of 44.1 kHz stereo pink noise as FLAC: FLAC's worst case,
// close to dense music.
bool writeNoiseFlac(const QString& path, int seconds);

// Tagged MP3 files made from `tone`: albums of ten, each in a folder of its
// own under `root`, with one of `covers` embedded per album.
struct Library {
    QList<QUrl> albumFolders;
    QStringList files;
};
Library makeLibrary(const QString& root, int count, const QString& tone, const QList<QByteArray>& covers,
                    int tracksPerAlbum = 10);

// Fills the store file at `storePath` with `count` local tracks with tags,
// in display order; `more` sets further fields of track number i.
void fillTracks(const QString& storePath, int count, const std::function<void(Track&, int)>& more = {});

// The longest time the main thread did not come back to its loop: the
// largest gap between turns of a 1 ms timer while it runs.
class StallMeter {
public:
    StallMeter();
    void start();
    double stop();  // milliseconds

private:
    QTimer ticker_;
    std::chrono::steady_clock::time_point last_;
    double maxGap_ = 0;
};

// Points XDG folders at a temporary folder for the run.
class TempHome {
public:
    TempHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace corvanel::bench
