#include "BenchSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <gst/gst.h>
#include <cstdio>
#include <sys/resource.h>

namespace corvanel::bench {

void report(const char* name, double value) {
    std::printf("BENCH %s %.6g\n", name, value);
    std::fflush(stdout);
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray makeTexturedCover(int seed, int size, int strokes, int maxRadius, int quality, const QColor& start) {
    QImage image(size, size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient g(0, 0, size, size);
    g.setColorAt(0, start);
    g.setColorAt(1, QColor(20, 40, 160));
    painter.fillRect(image.rect(), g);
    QRandomGenerator random{quint32(seed)};
    for (int i = 0; i < strokes; ++i) {
        painter.setPen(QColor::fromRgb(random.generate() | 0xFF000000));
        painter.drawEllipse(QPoint(random.bounded(size), random.bounded(size)), random.bounded(5, maxRadius),
                            random.bounded(5, maxRadius));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

bool encodeToneMp3(const QString& path, int buffers) {
    gst_init(nullptr, nullptr);
    const QByteArray description = "audiotestsrc num-buffers=" + QByteArray::number(buffers) +
                                   " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
                                   "lamemp3enc target=bitrate bitrate=128 cbr=true ! filesink location=\"" +
                                   QFile::encodeName(path) + "\"";
    GstElement* pipeline = gst_parse_launch(description.constData(), nullptr);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

TempHome::TempHome() {
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString p = dir_.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(p);
        qputenv(var, QFile::encodeName(p));
    }
}

}  // namespace corvanel::bench
