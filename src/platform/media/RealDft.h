#pragma once

#include <memory>

namespace corvanel {

// The forward DFT of real samples, unscaled: X[k] = Σ x[n]·e^(−2πi·k·n/N).
// Made once per length and reused; not for use from two threads at once.
class RealDft {
public:
    // `length` must be even and above 0; isValid() tells whether it could be made.
    explicit RealDft(int length);
    ~RealDft();
    RealDft(const RealDft&) = delete;
    RealDft& operator=(const RealDft&) = delete;

    bool isValid() const;
    int length() const { return length_; }

    // |X[k]| for k = 0 … count − 1 (count ≤ length / 2 + 1) of `samples`
    // (length values) into `magnitudes`.
    void magnitudes(const float* samples, float* magnitudes, int count);

private:
    struct Impl;
    int length_;
    std::unique_ptr<Impl> d_;
};

}  // namespace corvanel
