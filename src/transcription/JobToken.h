#pragma once

#include <QUuid>
#include <QtGlobal>

namespace corvanel {

// Which job a piece of work belongs to: the track and the generation the job
// queue gave it. Handed explicitly to a job's operation, which passes it on
// to everything that reports the job's state.
struct JobToken {
    QUuid trackID;
    qint64 generation = 0;
    friend bool operator==(const JobToken&, const JobToken&) = default;
};

}  // namespace corvanel
