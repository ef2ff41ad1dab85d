#pragma once

#include <QStringView>
#include <optional>

namespace corvanel {

// The character an HTML 4 named character reference names ("eacute" gives
// U+00E9), case-sensitive as HTML is; nothing for any other name. The eight
// references subtitle cleaning replaces in any letter case are not here.
std::optional<char16_t> htmlNamedEntity(QStringView name);

}  // namespace corvanel
