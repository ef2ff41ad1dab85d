#pragma once

#include <QString>

namespace corvanel {

// The language code of the interface ("en", "ja", "zh-Hans"): what the DJ speaks by default.
QString interfaceLanguageCode();

}  // namespace corvanel
