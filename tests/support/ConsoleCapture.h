/*
 * Takes over the console's sink on construction and clears it on destruction; an earlier sink is
 * not restored.
 */
#pragma once

#include "platform/notify/Console.h"

#include <QStringList>

namespace corvanel::test {

// Collects console lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() {
        Console::setSink([this](const QString& line) { lines << line; });
    }
    // The sink's lambda holds this, so it is removed before lines is destroyed.
    ~ConsoleCapture() { Console::setSink(nullptr); }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& l : lines)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
    bool contains(const QString& prefix) const { return count(prefix) > 0; }
    QStringList lines;
};

}  // namespace corvanel::test
