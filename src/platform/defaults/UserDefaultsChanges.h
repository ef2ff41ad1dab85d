#pragma once

#include <QString>
#include <functional>

namespace corvanel {

class UserDefaults;

// In-process news of changed keys, for values that live outside the settings
// object (the preferences window's category, the visualizer mode). A listener
// hears the key after every setValue() or remove() on its store, on the
// thread that wrote and outside the store's lock: hop to your own thread
// before touching widgets, and remove the listener before you go away.
class UserDefaultsChanges {
public:
    using Listener = std::function<void(const QString& key)>;
    static int addListener(const UserDefaults& defaults, Listener listener);
    static void removeListener(int id);
    static void notify(const UserDefaults& defaults, const QString& key);
};

}  // namespace corvanel
