#pragma once
// The explanation input as the window manager carries it (a QVariant in
// ExplanationWindowRequest): the study transcript wraps it, the explanation
// view unwraps it.

#include "ai/LearningExplanationInput.h"

#include <QMetaType>
#include <QVariant>
#include <optional>

Q_DECLARE_METATYPE(corvanel::LearningExplanationInput)

namespace corvanel {

inline QVariant explanationWindowInput(const LearningExplanationInput& input) { return QVariant::fromValue(input); }

inline std::optional<LearningExplanationInput> explanationInputFrom(const QVariant& value) {
    if (!value.canConvert<LearningExplanationInput>())
        return std::nullopt;
    return value.value<LearningExplanationInput>();
}

}  // namespace corvanel
