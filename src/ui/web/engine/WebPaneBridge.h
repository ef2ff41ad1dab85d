#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvanel {

// The one object a page's script reaches over the web channel: a single
// slot, and only the page's own handler names pass it.
class WebPaneBridge : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(const QString& handler, const QString& bodyJSON)>;
    WebPaneBridge(QStringList handlerNames, Deliver deliver, QObject* parent = nullptr);

public Q_SLOTS:
    void post(const QString& handler, const QString& body);

private:
    QStringList handlerNames_;
    Deliver deliver_;
};

}  // namespace corvanel
