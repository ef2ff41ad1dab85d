#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace corvanel {

// One line of the DJ conversation; lives only in the view model.
struct DJTurn {
    enum class Speaker { you, kavio };

    QUuid id;
    Speaker speaker = Speaker::you;
    QString text;
    QDateTime date;
    bool highlight = false;

    bool operator==(const DJTurn&) const = default;
};

}  // namespace corvanel
