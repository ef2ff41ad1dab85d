/*
 * Computes the magnitudes of a real signal's spectrum with GStreamer's FFT, using a buffer sized
 * once in the constructor. A zero, negative or odd length leaves the FFT null, and isValid then
 * returns false.
 */
#include "platform/media/RealDft.h"

#include <gst/fft/gstfftf32.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

struct RealDft::Impl {
    GstFFTF32* fft = nullptr;
    std::vector<GstFFTF32Complex> spectrum;
    ~Impl() {
        if (fft)
            gst_fft_f32_free(fft);
    }
};

RealDft::RealDft(int length) : length_(length), d_(std::make_unique<Impl>()) {
    if (length > 0 && length % 2 == 0) {
        d_->fft = gst_fft_f32_new(length, FALSE);
        d_->spectrum.resize(size_t(length / 2 + 1));
    }
}

RealDft::~RealDft() = default;

bool RealDft::isValid() const { return d_->fft != nullptr; }

void RealDft::magnitudes(const float* samples, float* out, int count) {
    // N real samples have N/2 + 1 distinct bins, so with length 8 a count of 10 becomes 5.
    count = std::clamp(count, 0, length_ / 2 + 1);
    if (!d_->fft) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    gst_fft_f32_fft(d_->fft, samples, d_->spectrum.data());
    for (int k = 0; k < count; ++k) {
        const GstFFTF32Complex c = d_->spectrum[size_t(k)];
        out[k] = std::sqrt(c.r * c.r + c.i * c.i);
    }
}

}  // namespace corvanel
