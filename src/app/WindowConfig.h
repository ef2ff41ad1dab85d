#pragma once

#include <QSizeF>
#include <QString>

namespace corvanel {

// How one window is made: identifier (also the key of its saved frame),
// title, content size (height 0: as high as the content wants), whether the
// content fills the window or keeps its ideal height, style bits and level.
struct WindowConfig {
    // Style bits.
    static constexpr unsigned kTitled = 1;
    static constexpr unsigned kClosable = 2;
    static constexpr unsigned kMiniaturizable = 4;
    static constexpr unsigned kResizable = 8;
    static constexpr unsigned kFullSizeContentView = 32768;

    QString identifier;
    QString title;
    // When set, the title is this key's text in the interface language, and
    // follows the language when it changes; `title` is then unused.
    QString titleKey;
    QSizeF size;
    bool isResizable = true;
    unsigned styleMask = kFullSizeContentView;
    int level = 0;

    bool isTitled() const { return styleMask & kTitled; }
    bool userResizable() const { return styleMask & kResizable; }
};

// Window identifiers: the prefix and a suffix per window.
namespace WindowIdentifiers {
inline const QString kPrefix = QStringLiteral("jp.co.halvorin.corvanel.");
inline const QString kMain = QStringLiteral("jp.co.halvorin.corvanel.main");
inline const QString kPreferences = QStringLiteral("jp.co.halvorin.corvanel.preferences");
inline const QString kDJAgent = QStringLiteral("jp.co.halvorin.corvanel.djAgent");
inline const QString kExplanationPrefix = QStringLiteral("jp.co.halvorin.corvanel.explanation.");
}  // namespace WindowIdentifiers

}  // namespace corvanel
