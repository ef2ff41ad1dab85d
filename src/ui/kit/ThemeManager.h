#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <memory>

namespace corvanel {

class SettingsManager;
struct AppTheme;

// The colour with each sRGB component shifted by `delta` and clamped to 0...1;
// opaque. A colour that is not valid comes back unchanged.
QColor adjustingBrightness(const QColor& color, double delta);

// The accent colour of the interface and its brighter and darker variants.
// The accent persists under "themeColor". Main thread.
class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accentColorHex READ accentColorHex WRITE setAccentColorHex NOTIFY accentColorHexChanged)

public:
    // Reads the stored accent of `settings` (the shared settings when null)
    // without writing it back.
    explicit ThemeManager(SettingsManager* settings = nullptr, QObject* parent = nullptr);
    ~ThemeManager() override;

    static ThemeManager& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<ThemeManager> manager);

    QString accentColorHex() const { return accentColorHex_; }
    // Stores the text under "themeColor" and recomputes the two variants.
    void setAccentColorHex(const QString& hex);
    QColor accentBright() const { return accentBright_; }
    QColor accentDark() const { return accentDark_; }

    // Makes `theme` the chosen one: stores its normalised id (telling the
    // settings' observers first, only when it changes) and resets the accent
    // to the theme's own.
    void selectTheme(const AppTheme& theme, SettingsManager& settings);
    void updateDerivedColors();

Q_SIGNALS:
    // Sent before the accent changes.
    void objectWillChange();
    void accentColorHexChanged(const QString& hex);

private:
    SettingsManager& settings() const;

    SettingsManager* settings_ = nullptr;
    QString accentColorHex_;
    QColor accentBright_;
    QColor accentDark_;
};

}  // namespace corvanel
