/*
 * Looks up a play mode's display text through the shared localization manager.
 */
#include "model/PlayMode.h"

#include "model/LocalizationManager.h"

namespace corvanel {

QString localizedName(PlayMode mode) { return LocalizationManager::shared().localizedString(displayNameKey(mode)); }

}  // namespace corvanel
