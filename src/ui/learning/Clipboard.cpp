/*
 * Holds one process-wide clipboard in a function-local static and writes copies to Qt's clipboard
 * as fresh MIME data.
 */
#include "ui/learning/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvanel {
namespace {
std::unique_ptr<Clipboard>& installed() {
    static std::unique_ptr<Clipboard> clipboard;
    return clipboard;
}
}  // namespace

Clipboard& Clipboard::shared() {
    std::unique_ptr<Clipboard>& clipboard = installed();
    // The slot is empty on first use and after setShared(nullptr); both cases build the system
    // clipboard here.
    if (!clipboard)
        clipboard = std::make_unique<SystemClipboard>();
    return *clipboard;
}

void Clipboard::setShared(std::unique_ptr<Clipboard> clipboard) { installed() = std::move(clipboard); }

void SystemClipboard::copyPlainText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    // Only text/plain: a rich copy would carry the reply's markup along.
    auto* data = new QMimeData;
    data->setText(text);
    // QClipboard takes ownership of data, so it must not be deleted here.
    clipboard->setMimeData(data);
}

}  // namespace corvanel
