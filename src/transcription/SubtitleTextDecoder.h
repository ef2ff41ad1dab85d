#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanel {

// Text out of the bytes of a subtitle file, a metadata item or a track sample:
// UTF-16 when a byte-order mark or a clear pattern of NUL bytes says so; else
// strict UTF-8; else the legacy encodings ICU's charset detector finds with
// some confidence (Shift-JIS, GB18030, Big5, EUC-KR, Windows-1251,
// ISO-8859-x ...) when a few bytes lie outside ASCII, most likely first,
// each only when it reads every byte; else Windows-1252 (a
// superset of ISO Latin-1), which reads anything. The first
// decoding with anything besides white space wins and is returned untrimmed;
// nothing when none has. A single-byte file is never read as UTF-16.
std::optional<QString> decodeSubtitleBytes(const QByteArray& bytes);

}  // namespace corvanel
