#pragma once

#include "model/LocalizationManager.h"
#include "player/PlayerFixture.h"
#include "ui/kit/AppContext.h"

namespace corvanel::test {

// The player fixture with the context views are built from: its settings,
// library, player and store, and the shared localization.
class PlayerViewFixture : public PlayerFixture {
protected:
    AppContext context() {
        AppContext c;
        c.settings = settings.get();
        c.localization = &LocalizationManager::shared();
        c.library = library.get();
        c.player = player.get();
        c.viewContext = &PlayerFixture::view();
        return c;
    }
};

}  // namespace corvanel::test
