#pragma once

#include "platform/text/JsonDecoding.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace corvanel {

// The show a model returns: required fields must be there with their JSON
// type, optional ones may be absent or null, other keys are ignored.
struct StageAICompositionResponse {
    struct Layer {
        QString primitive;
        std::optional<QMap<QString, double>> params;
        bool operator==(const Layer&) const = default;
    };
    struct Accent {
        double time = 0;
        QString kind;
        std::optional<double> strength;
        bool operator==(const Accent&) const = default;
    };
    struct Section {
        double start = 0;
        double end = 0;
        QString kind;
        std::optional<QString> palettePrimary;
        std::optional<QString> paletteSecondary;
        std::optional<double> intensity;
        std::optional<QList<Layer>> layers;
        std::optional<QList<Accent>> accents;
        bool operator==(const Section&) const = default;
    };

    std::optional<QString> styleID;
    QList<Section> sections;
    bool operator==(const StageAICompositionResponse&) const = default;

    // Fails with DecodingError.
    static StageAICompositionResponse decode(const json::Json& value);
    json::Json encode() const;
};

}  // namespace corvanel
