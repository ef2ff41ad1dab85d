/*
 * Computes the aurora as a small premultiplied image and draws it through a backdrop that does the
 * scaling. Rendering first works out everything that depends on x alone, one entry for each
 * column, then combines these with the vertical falloff pixel by pixel. Painting renders only when
 * the arguments or the device ratio differ from the last ones, and the kept picture can be drawn
 * again without any arguments.
 */
#include "ui/stage/AuroraRenderer.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvanel {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kLutSize = 1024;
constexpr double kLutRange = 16.0;

// e^(−x) for x in 0...16.
const std::array<float, kLutSize + 1>& expTable() {
    // One entry more than the 1024 steps, so that both ends of the range, 0 and 16, have their own
    // value.
    static const auto table = [] {
        std::array<float, kLutSize + 1> t{};
        for (int i = 0; i <= kLutSize; ++i)
            t[size_t(i)] = float(std::exp(-kLutRange * i / kLutSize));
        return t;
    }();
    return table;
}

inline float expNeg(float x) {
    // Written as a negated test so that NaN also ends here and never reaches the conversion to an
    // index.
    if (!(x > 0))
        return 1;
    if (x >= float(kLutRange))
        return 0;
    // There are 64 entries to a unit and the index is cut down, not rounded: 0.51 reads entry 32,
    // the value for 0.5.
    return expTable()[size_t(x * float(kLutSize / kLutRange))];
}

// The ceiling is 1.5 rather than 1, so a glow scale above 1 can still push a full band higher.
float level(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.5f) : 0.0f; }

}  // namespace

double AuroraRenderer::sweepCentre(double phase) {
    if (!std::isfinite(phase) || phase < 0 || phase > 1.2)
        return -1;
    return phase / 1.2;
}

QImage AuroraRenderer::render(const AuroraArguments& a, double devicePixelRatio) {
    const double ratio = std::isfinite(devicePixelRatio) ? std::clamp(devicePixelRatio, 0.25, 4.0) : 1.0;
    const double width = std::isfinite(a.size.width()) ? std::clamp(a.size.width(), 0.0, 8192.0) : 0.0;
    const double height = std::isfinite(a.size.height()) ? std::clamp(a.size.height(), 0.0, 8192.0) : 0.0;
    // A quarter of the device size, never more than 640 × 480: the picture is soft anyway.
    const int w = std::clamp(int(std::ceil(width * ratio / 4)), 1, 640);
    // Each side is capped separately: 1920 × 1080 gives 480 × 270 at ratio 1, but 640 × 480 at
    // ratio 2. The lower bound of 1 keeps the image valid for an empty size.
    const int h = std::clamp(int(std::ceil(height * ratio / 4)), 1, 480);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);

    const float t = std::isfinite(a.time) ? a.time : 0.0f;
    const float quiet = std::isfinite(a.quiet) ? std::clamp(a.quiet, 0.0f, 1.0f) : 0.0f;
    const float bass = level(a.bass), mid = level(a.mid), treble = level(a.treble);
    // Scales the time in every wave below, so a fully quiet picture moves at 40 % of the speed.
    const float m = 1.0f - 0.6f * quiet;  // calmer motion
    const double sweep = sweepCentre(a.phase);
    const float sweepFade = sweep >= 0 ? float(1.0 - 0.6 * sweep) : 0.0f;
    const float c1[3] = {float(a.tint.redF()), float(a.tint.greenF()), float(a.tint.blueF())};
    const float c2[3] = {float(a.secondaryTint.redF()), float(a.secondaryTint.greenF()),
                         float(a.secondaryTint.blueF())};

    struct Column {
        float centre, inverseWidth, brightness, mix, sweep;
    };
    std::vector<Column> columns(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        const float u = (float(x) + 0.5f) / float(w);
        const float tm = t * m;
        const float centre = 0.42f + 0.10f * std::sin(float(kTwoPi) * 0.8f * u + 0.35f * tm) +
                             0.05f * std::sin(float(kTwoPi) * 2.3f * u - 0.6f * tm) +
                             0.03f * bass * std::sin(float(kTwoPi) * 4.0f * u + 1.1f * tm);
        // At least 0.10 whatever the waves do, which keeps the reciprocal stored for the column
        // finite.
        const float width = 0.10f + 0.06f * (0.5f + 0.5f * std::sin(float(kTwoPi) * 1.7f * u + 0.4f * tm)) +
                            0.08f * bass;
        const float rays = (0.5f + 0.5f * std::sin(float(kTwoPi) * 9.0f * u + 1.3f * tm)) *
                           (0.5f + 0.5f * std::sin(float(kTwoPi) * 23.0f * u - 2.1f * tm));
        const float rayDepth = 0.3f + 0.5f * std::min(treble, 1.0f);
        // Without treble the rays vary the brightness between about 0.87 and 1.12; with full
        // treble between about 0.65 and 1.32.
        const float ray = 1.0f - rayDepth + rayDepth * (0.4f + 0.6f * rays) * 1.4f;
        const float base = (0.32f + 0.45f * mid + 0.35f * bass) * (1.0f - 0.45f * quiet);
        float sw = 0;
        if (sweep >= 0) {
            // At 0.07 of the width from its centre the band has dropped to about 37 %.
            const float d = (u - float(sweep)) / 0.07f;
            sw = expNeg(d * d) * sweepFade;
        }
        columns[size_t(x)] = {centre, 1.0f / width, base * ray, 0.5f + 0.5f * std::sin(float(kTwoPi) * 0.6f * u + 0.25f * tm),
                              sw};
    }
    for (int y = 0; y < h; ++y) {
        const float v = (float(y) + 0.5f) / float(h);
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const Column& c = columns[size_t(x)];
            // Positive below the curtain's centre, as y grows downwards. One width below it the
            // light is down to about 2 %, one width above still at 45 %.
            const float d = (v - c.centre) * c.inverseWidth;
            // A sharp lower edge and a long fade upwards, with a faint veil above.
            float g = expNeg(d * d * (d > 0 ? 4.0f : 0.8f));
            const float veil = (v - c.centre + 0.22f) * 4.0f;
            g += 0.22f * mid * expNeg(veil * veil);
            // The sweep is multiplied by the curtain's own light, so it brightens the curtain and
            // leaves dark areas dark.
            const float intensity = std::clamp(c.brightness * g + c.sweep * g * 0.9f, 0.0f, 1.0f);
            // Leans towards the second colour with height: 0.2 above the centre adds 0.3 to the
            // mix.
            const float k = std::clamp(c.mix * 0.6f + (c.centre - v) * 1.5f, 0.0f, 1.0f);
            const float white = std::min(c.sweep * 0.6f, 1.0f);
            float rgb[3];
            for (int i = 0; i < 3; ++i) {
                const float colour = c1[i] + (c2[i] - c1[i]) * k;
                // Multiplying by the intensity, which is also the alpha, gives the premultiplied
                // form the image format requires.
                rgb[i] = (colour + (1.0f - colour) * white) * intensity;
            }
            const auto byte = [](float f) { return quint32(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
            row[x] = byte(intensity) << 24 | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
        }
    }
    return image;
}

void AuroraRenderer::paint(QPainter& painter, const QRectF& target, const AuroraArguments& arguments,
                           double devicePixelRatio, double opacity) const {
    if (!(opacity > 0) || target.isEmpty())
        return;
    if (cached_.isNull() || !(cachedArguments_ == arguments) || cachedRatio_ != devicePixelRatio) {
        cached_ = render(arguments, devicePixelRatio);
        cachedArguments_ = arguments;
        cachedRatio_ = devicePixelRatio;
    }
    backdrop_.paint(painter, target, cached_, std::min(opacity, 1.0), devicePixelRatio);
}

bool AuroraRenderer::paintKept(QPainter& painter, const QRectF& target, double devicePixelRatio,
                               double opacity) const {
    // A picture of another size or ratio does not count as kept. The result tells whether it fits,
    // so it is true even when zero opacity means nothing is drawn.
    if (cached_.isNull() || cachedRatio_ != devicePixelRatio || cachedArguments_.size != target.size())
        return false;
    if (opacity > 0 && !target.isEmpty())
        backdrop_.paint(painter, target, cached_, std::min(opacity, 1.0), devicePixelRatio);
    return true;
}

}  // namespace corvanel
