#pragma once

namespace corvanel {

// How loud a file is, for loudness normalisation.
struct LoudnessMeasurement {
    double lufs = 0;  // integrated loudness in LUFS; may be −∞
    double peak = 0;  // sample peak in dBFS; 0 when unknown; may be −∞
    double gain = 0;  // dB from `lufs` to the target, within −10...+10; 0 when either is not finite
};

}  // namespace corvanel
