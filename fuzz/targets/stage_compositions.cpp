// Stored compositions and a model's replies through the composition
// decoders and the normaliser: what reaches the scenes is in playable shape
// and survives being stored and read again.
#include "FuzzSupport.h"
#include "stage/CloudStageComposer.h"
#include "stage/CloudStageComposerError.h"
#include "stage/StageCompositionCoding.h"

#include <cmath>

namespace {

// Builds compositions from the input in two ways, as stored JSON and as a model's reply, and puts
// both through the same check of limits, order and finite numbers. The check ends by writing the
// composition to JSON and reading it back, which must give an equal value. Input that the decoders
// refuse passes.
void checkPlayable(const corvanel::StageComposition& c, double duration) {
    using corvanel::StageComposition;
    using corvanel::fuzz::require;
    require(c.sections.size() <= StageComposition::kMaxSections, "at most 64 sections");
    // Lies below zero, so a first section starting at 0 passes the order check.
    double previousEnd = -1;
    for (const auto& s : c.sections) {
        // An infinite end would pass the length test, hence the separate finiteness checks.
        require(std::isfinite(s.start) && std::isfinite(s.end) && s.end - s.start >= StageComposition::kShortestSection,
                "sections are long enough");
        // Sections may touch: after one that ends at 30, the next may start at 30 but not at 29.9.
        require(s.start >= previousEnd, "sections are in order and apart");
        require(duration <= 0 || (s.start >= 0 && s.end <= duration), "sections lie inside the track");
        previousEnd = s.end;
        require(std::isfinite(s.intensity) && s.intensity >= 0 && s.intensity <= 1, "intensity within 0...1");
        require(s.layers.size() <= StageComposition::kMaxLayers, "at most four layers");
        require(s.accents.size() <= StageComposition::kMaxAccents, "at most 24 accents");
        for (const auto& layer : s.layers) {
            require(layer.bindings.size() <= StageComposition::kMaxBindings, "at most six bindings");
            for (const double v : layer.params)
                require(std::isfinite(v), "parameters are finite");
            for (const auto& b : layer.bindings)
                require(std::isfinite(b.gain) && std::isfinite(b.smoothing), "bindings are finite");
        }
        for (const auto& a : s.accents)
            require(std::isfinite(a.time) && std::isfinite(a.strength), "accents are finite");
    }
    // Stored and read back, it is the same show.
    try {
        const corvanel::StageComposition again =
            corvanel::decodeStageComposition(corvanel::json::parse(corvanel::stageCompositionJSON(c)));
        require(again == c, "a normalised composition survives the store");
    } catch (const corvanel::DecodingError& e) {
        // Caught here because the caller also catches DecodingError and would take a failed
        // read-back for refused input.
        require(false, "a normalised composition can be read back", e.localizedDescription());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QByteArray input = fuzz::bytes(data, size);
    // With 0 the check that sections lie inside the track is skipped; with 240 they must fit
    // within 0 to 240.
    for (const double duration : {0.0, 240.0}) {
        // As the cache reads a file.
        try {
            const StageComposition stored = decodeStageComposition(json::parse(input));
            checkPlayable(StageComposition::normalized(stored.version, stored.styleID, stored.sections, duration),
                          duration);
        } catch (const DecodingError&) {
        }
        // As a model's reply becomes a show.
        try {
            // Has its own try, so input refused as a stored composition is still tried as a reply.
            const StageAICompositionResponse reply = CloudStageComposer::decodeReply(QString::fromUtf8(input));
            checkPlayable(CloudStageComposer::makeComposition(reply, duration), duration);
        } catch (const CloudStageComposerError&) {
        }
    }
    return 0;
}
