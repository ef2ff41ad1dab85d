#pragma once

#include <QObject>

namespace corvanel {

// Asks the DJ mini bar for the listener's attention.
class AttentionSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void didRequestAttention();
};

}  // namespace corvanel
