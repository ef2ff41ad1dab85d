#pragma once

#include "stage/StageContentContext.h"
#include "stage/StageRenderQuality.h"
#include "ui/kit/DiscRotation.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace corvanel {

class SerialQueue;

// The record in the middle of the disc scenes: the track's artwork, clipped
// to a circle over a diagonal gradient with three grooves and a highlight
// ring, turning once a minute clockwise (also while paused), with a dark
// backing circle and a still label hub. Under reduce motion it stands at the
// angle of the playback time and resumes from there. The cover is decoded on
// one shared serial queue at the disc's pixel size; a result whose key is no
// longer current is dropped, and a job whose key is stale when it starts is
// skipped. The face is composed once per key, size and colours. Main thread.
class DiscSpectrumArtworkDisc {
public:
    static constexpr const char* kDecodeQueueLabel = "com.corvanel.disc-spectrum-artwork-decode";
    static constexpr int kAllocationLimitMB = 192;
    static constexpr double kSecondsPerTurn = 60;

    DiscSpectrumArtworkDisc();
    ~DiscSpectrumArtworkDisc();
    DiscSpectrumArtworkDisc(const DiscSpectrumArtworkDisc&) = delete;
    DiscSpectrumArtworkDisc& operator=(const DiscSpectrumArtworkDisc&) = delete;

    // The artwork's name: id, object URI and "no-artwork" or
    // "artwork:<bytes>:<64-bit digest>", joined by "|".
    static QString artworkKey(const StageTrackSnapshot& track);
    // The angle the playback time gives under reduce motion: −2π (t mod 60) / 60.
    static double playbackAngle(double playbackTime);
    // The cover decoded upright and scaled to fill `pixels` × `pixels`,
    // centre-cropped; null for bytes that are no picture or too large.
    static QImage decodeCover(const QByteArray& data, int pixels);
    static SerialQueue& decodeQueue();
    // The disc's face: the gradient, the cover clipped to the circle, the
    // grooves and the highlight, `side` device pixels across. Any thread.
    static QImage composeFace(const QImage& cover, int side, double ratio, const QColor& tint,
                              const QColor& secondaryTint);
    // The grooves' diameters and the highlight's inset on a disc of `side`.
    static QList<double> grooveDiameters(double side);
    static double highlightInset(double side);

    // One frame: the artwork of `track`, the disc's diameter (logical),
    // colours, reduce motion and the playback time; `now` is monotonic.
    void update(const StageTrackSnapshot& track, double playbackTime, double diameter, const QColor& tint,
                const QColor& secondaryTint, bool reduceMotion, double devicePixelRatio, double now);
    // Draws the backing, the turning face at `now` and the hub, centred on `centre`.
    void paint(QPainter& painter, QPointF centre, const StageRenderQuality& quality, double now) const;

    double angleAt(double now) const { return rotation_.angleAt(now); }
    bool isTurning() const { return rotation_.isTurning(); }
    const std::optional<QString>& currentKey() const { return currentKey_; }
    double diameter() const { return diameter_; }
    int decodesRequested() const { return decodesRequested_; }
    // The decoded cover shown (null: the gradient disc).
    const QImage& cover() const { return cover_; }
    // Seconds for the rim to move one device pixel.
    double secondsPerPixel() const;

private:
    struct Shared;
    void requestDecode(const std::optional<QByteArray>& data);
    const QImage& face() const;
    // A still part of the disc `side` across with its glow, drawn by `draw`
    // about the picture's middle; kept in `image` while `key` holds.
    const QImage& stillPart(QImage& image, QString& key, double side, double glowRadius, const QColor& glowColour,
                            QImage& mask, const std::function<void(QPainter&, QPointF)>& draw) const;
    static QString faceKey(int side, const QImage& cover, const QColor& tint, const QColor& secondaryTint,
                           double ratio);

    std::shared_ptr<Shared> shared_;
    std::optional<QString> currentKey_;
    double diameter_ = 0;
    QColor tint_ = QColor(0x34, 0xC7, 0x59);
    QColor secondaryTint_ = QColor(0xFF, 0xCC, 0x00);
    bool reduceMotion_ = false;
    double ratio_ = 1;
    DiscRotation rotation_;
    QImage cover_;
    int decodesRequested_ = 0;
    mutable QImage face_;
    mutable QString faceKey_;
    mutable QImage backMask_;
    mutable QImage hubMask_;
    mutable QImage backImage_;
    mutable QString backKey_;
    mutable QImage hubImage_;
    mutable QString hubKey_;
};

}  // namespace corvanel
