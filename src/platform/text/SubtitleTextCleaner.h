#pragma once
// Plain display text out of a piece of subtitle or lyric text: markup,
// character references, control characters and stray line ends removed.

#include <QString>
#include <QStringView>
#include <optional>

namespace corvanel {

// Removes comments, ruby readings, inline word times, tags and SubStation
// override blocks such as "{\an8}" (when the text holds "<", "&" or "{"),
// decodes numeric and HTML's named references, removes
// control characters other than tab/LF/CR, turns CR LF and CR into LF, then
// trims every line and drops empty ones. Text that needs none of this is only
// trimmed. Never fails; the result may be empty. Linear in the text's length.
QString cleanSubtitleText(const QString& text);

// Valid decimal ("&#65;") and hexadecimal ("&#x42;") references replaced by
// their characters; invalid ones stay as written.
QString decodeNumericEntities(const QString& text);
// The scalar a reference body ("65", "x42") names, or nothing.
std::optional<char32_t> entityScalar(QStringView body);
// The text without U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+007F-U+009F.
QString removingControlCharacters(const QString& text);
bool isSubtitleControlCharacter(char16_t c);

}  // namespace corvanel
