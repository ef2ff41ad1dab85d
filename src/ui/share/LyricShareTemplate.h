#pragma once

#include "ui/share/LyricPosterStyle.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// The twelve looks of a lyric share card, in the carousel's order.
enum class LyricShareTemplate : quint8 {
    posterClassic,
    spotlight,
    duotone,
    jpCityPop,
    jpTecho,
    jpMincho,
    nowPlaying,
    editorial,
    vinyl,
    neon,
    sticky,
    paper,
};

namespace LyricShareTemplates {
const QList<LyricShareTemplate>& allCases();
QString rawValue(LyricShareTemplate t);
// Exactly one of the twelve raw values; none for anything else.
std::optional<LyricShareTemplate> fromRawValue(const QString& raw);
// Fixed texts, the same in every interface language.
QString title(LyricShareTemplate t);
QString caption(LyricShareTemplate t);
// A fresh copy of the template's style on every call.
LyricPosterStyle style(LyricShareTemplate t);
// The card's accent: the cover's colour for templates that use it when one
// can be sampled, else the style's own.
QColor resolvedAccent(LyricShareTemplate t, const QImage& cover);
}  // namespace LyricShareTemplates

}  // namespace corvanel
