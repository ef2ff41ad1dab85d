#pragma once

#include <QByteArray>

namespace corvanel {

// Makes the bytes of a feed from a careless server readable by a strict XML
// reader, in one linear pass: blanks, control bytes and byte-order marks
// before the declaration go; the text becomes UTF-8 (UTF-16 with a byte-order mark is
// decoded, a declared single-byte encoding or bytes that are not UTF-8 are
// read as windows-1252) and the declaration says so; outside CDATA sections
// and comments an HTML entity the document does not declare becomes a
// numeric reference and a "&" that starts no reference becomes "&amp;".
// Well-formed UTF-8 feeds come out unchanged. Any thread.
QByteArray repairFeedDocument(const QByteArray& data);

}  // namespace corvanel
