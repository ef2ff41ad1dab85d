#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

// UUID text as stored in settings keys, JSON and the store: upper case, no
// braces (8-4-4-4-12).
QString uuidText(const QUuid& id);
// The same text as 36 ASCII bytes written to `out`, without allocating.
void writeUuidText(const QUuid& id, char out[36]);
// Parses 8-4-4-4-12 hexadecimal text (either case, no braces); nothing else.
std::optional<QUuid> uuidFromText(const QString& text);

}  // namespace corvanel
