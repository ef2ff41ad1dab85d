/*
 * Reads and writes the application's settings in a key-value store and passes some of them on to
 * the player, audio service, loudness scanner and folder monitor. Getters read the store at each
 * call and supply a default, so no setting is cached here. Most setters go through store(), which
 * emits the changed signal when the value read back differs; a few then forward the value to their
 * targets even if nothing changed. Installing a target sends it nothing, so syncToComponents() has
 * to run once the folder monitor and player are in place. Per-window and per-track values sit
 * under keys built from an identifier and are written without a signal.
 */
#include "model/SettingsManager.h"

#include "model/AppThemeCatalog.h"
#include "model/SettingsTargets.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"

#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>

namespace corvanel {

using namespace Qt::StringLiterals;

namespace {

// The slot is a function-local static, so it is built on first use and does not depend on the
// initialisation order of other globals. shared() and setShared() both work on it.
std::unique_ptr<SettingsManager>& sharedSlot() {
    static std::unique_ptr<SettingsManager> instance;
    return instance;
}

// Shortest text that parses back to the same double: 0.1 gives "0.1", with no padding digits. Very
// large values come out with an exponent, which is why RectTextReader::number() accepts 'e' and
// '+'. The format ignores the user's locale, so a saved frame stays readable after a language
// change.
QString numberText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Reads "{{x, y}, {w, h}}" with free spacing around the numbers.
class RectTextReader {
public:
    // Holds a view, not a copy: the text must outlive the reader.
    explicit RectTextReader(QStringView text) : text_(text) {}

    // The && chain is the grammar: each step moves pos_ forward and the first failure stops the
    // rest. "{{0, 25.5}, {800, 600}}" gives x = 0, y = 25.5, w = 800, h = 600. Since pos_ is not
    // reset, a reader is good for one call.
    std::optional<QRectF> read() {
        double x = 0, y = 0, w = 0, h = 0;
        if (!(expect(u'{') && pair(x, y) && expect(u',') && pair(w, h) && expect(u'}')))
            return std::nullopt;
        skipSpaces();
        // Trailing spaces are fine, but other text after the closing brace rejects the whole input
        // rather than being ignored.
        if (pos_ != text_.size())
            return std::nullopt;
        return QRectF(x, y, w, h);
    }

private:
    void skipSpaces() {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    // Consumes c after optional spaces. On a mismatch or at the end of the text the spaces stay
    // consumed but the character does not.
    bool expect(char16_t c) {
        skipSpaces();
        if (pos_ >= text_.size() || text_[pos_] != QChar(c))
            return false;
        ++pos_;
        return true;
    }
    bool number(double& out) {
        skipSpaces();
        const qsizetype start = pos_;
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            // isDigit() also accepts digits of other scripts; the bound of 128 keeps the run to
            // ASCII.
            if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'+' && c != u'e' && c != u'E')
                break;
            ++pos_;
        }
        bool ok = false;
        out = text_.mid(start, pos_ - start).toDouble(&ok);
        return ok && std::isfinite(out);
    }
    // Reads one "{a, b}" group, used for the origin and then for the size. A failure halfway may
    // leave a changed, which does no harm because read() then drops all four numbers.
    bool pair(double& a, double& b) { return expect(u'{') && number(a) && expect(u',') && number(b) && expect(u'}'); }

    QStringView text_;
    qsizetype pos_ = 0;
};

// The boost applied at launch: rounded down to one decimal, then 1...3.
// Truncation stays in floating point: a huge stored value overflows to
// infinity when multiplied and must not reach an integer conversion.
double launchBaseVolumeBoost(double stored) {
    // Cuts toward zero instead of rounding to nearest: 1.57 becomes 15.7, then 15, then 1.5.
    const double rounded = std::trunc(stored * 10.0) / 10.0;
    // This test has to come before the clamp: every comparison with NaN is false, so std::max and
    // std::min as called below would hand NaN through.
    if (std::isnan(rounded))
        return 1.0;
    // 0.9 is raised to 1.0, while 4.2 and positive infinity come down to 3.0.
    return std::min(std::max(rounded, 1.0), 3.0);
}

// Keys used by the hand-written members below. Several are also passed to a getter macro, so one
// constant keeps the reading and writing side on the same key. The texts are what is stored:
// changing one makes the saved value read as absent.
const QString kAutoMonitorFolder = u"autoMonitorFolder"_s;
const QString kLearningSubtitleDisplayMode = u"learningSubtitleDisplayMode"_s;
const QString kSubtitleTrackPreference = u"subtitleTrackPreference"_s;
const QString kPlayerStageScenePreference = u"playerStageScenePreference"_s;
const QString kLoudnessNormalization = u"loudnessNormalization"_s;
const QString kTargetLoudness = u"targetLoudness"_s;
const QString kPeakLimiterEnabled = u"peakLimiterEnabled"_s;
const QString kFadeDuration = u"fadeDuration"_s;
// Older key that selectedAppThemeID() falls back to; it is read here but not written.
const QString kSelectedStudySkinID = u"selectedStudySkinID"_s;
const QString kLastPlayedTrackID = u"lastPlayedTrackID"_s;
const QString kLastPlayedPlaylistID = u"lastPlayedPlaylistID"_s;

// "main" gives "window_main". Saving and loading both build the key here, so they cannot drift
// apart.
QString windowFrameKey(const QString& windowIdentifier) { return u"window_"_s + windowIdentifier; }
// The three per-track keys differ in their prefix and end in the same uuidText() form. A change to
// that form would cut tracks off from the values already saved for them.
QString learningContentTypeKey(const QUuid& id) { return u"trackLearningContentType."_s + uuidText(id); }
QString podcastTranscriptionKey(const QUuid& id) { return u"podcastTranscriptionEnabled."_s + uuidText(id); }
QString transcriptionLanguageKey(const QUuid& id) { return u"trackTranscriptionLanguage."_s + uuidText(id); }

}  // namespace

// QRectF(0, 25.5, 800, 600) becomes "{{0, 25.5}, {800, 600}}", the form RectTextReader parses. An
// infinite or NaN coordinate is written as letters, which the reader refuses.
QString stringFromRect(const QRectF& rect) {
    return u"{{%1, %2}, {%3, %4}}"_s.arg(numberText(rect.x()), numberText(rect.y()), numberText(rect.width()),
                                         numberText(rect.height()));
}

// Gives nothing unless the whole text fits the pattern. Zero and negative sizes pass here;
// savedWindowFrame() filters them.
std::optional<QRectF> rectFromString(const QString& text) { return RectTextReader(text).read(); }

SettingsManager::SettingsManager(UserDefaults* defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

SettingsManager::~SettingsManager() = default;

// Creates the manager on first use, and again after setShared() has been given null.
SettingsManager& SettingsManager::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<SettingsManager>();
    return *slot;
}

// Destroys the previous manager, so references obtained earlier from shared() must not be used
// afterwards.
void SettingsManager::setShared(std::unique_ptr<SettingsManager> manager) { sharedSlot() = std::move(manager); }

// The provider is called again whenever a setting is forwarded, so the player may appear, change
// or vanish without being registered anew.
void SettingsManager::setPlayerProvider(std::function<PlayerSettingsTarget*()> provider) {
    playerProvider_ = std::move(provider);
}
// This setter and the next two only record the target; current values reach it through later
// setters or syncToComponents(). Null detaches it, since each use checks the pointer first.
void SettingsManager::setAudioService(AudioServiceSettingsTarget* service) { audioService_ = service; }
void SettingsManager::setLoudnessScanner(LoudnessScannerTarget* scanner) { loudnessScanner_ = scanner; }
void SettingsManager::setFolderMonitor(FolderMonitorTarget* monitor) { folderMonitor_ = monitor; }

// Chosen at each access: the store given to the constructor, or the standard one if that was null.
// The reference is mutable although the method is const, which lets getters and setters share it.
UserDefaults& SettingsManager::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standard(); }

// Null when no provider is set or the provider has no player; callers must test the result.
PlayerSettingsTarget* SettingsManager::player() const { return playerProvider_ ? playerProvider_() : nullptr; }

// Writes through, and tells observers when the value read back changed
// (a value that reads as absent reads back as the default).
template <class Value, class Getter, class Signal>
void SettingsManager::store(const QString& key, const Value& value, Getter getter, Signal changed) {
    // Both readings go through the getter, so defaults and unknown texts count as what they read
    // as. Writing 0.7 to an absent playerVolume reads 0.7 before and after, and no signal is sent.
    // The first reading has to precede the write.
    const auto before = (this->*getter)();
    defaults().setValue(key, QVariant::fromValue(value));
    const auto after = (this->*getter)();
    // Emitted after the write, so an observer that calls the getter sees the new value. The signal
    // carries the value read back, which can differ from the one passed in.
    if (after != before)
        Q_EMIT(this->*changed)(after);
}

#define CORVANEL_BOOL_GETTER(name, key, fallback) \
    bool SettingsManager::name() const { return defaults().boolValue(key, fallback); }
#define CORVANEL_DOUBLE_GETTER(name, key, fallback) \
    double SettingsManager::name() const { return defaults().doubleValue(key, fallback); }
// The fallback must be a string literal, because QStringLiteral works at compile time; the bool
// and double versions take any expression.
#define CORVANEL_TEXT_GETTER(name, key, fallback) \
    QString SettingsManager::name() const { return defaults().stringValue(key, QStringLiteral(fallback)); }

// Relies on naming: a setting called name needs a signal called nameChanged with a matching
// parameter.
#define CORVANEL_SETTER(Type, name, setter, key)                                    \
    void SettingsManager::setter(Type value) {                                      \
        store(key, value, &SettingsManager::name, &SettingsManager::name##Changed); \
    }

// Defines getter and setter from one key. Settings whose setter must also inform a target use the
// getter macro alone and have their setter written out below.
#define CORVANEL_BOOL_SETTING(name, setter, key, fallback) \
    CORVANEL_BOOL_GETTER(name, key, fallback)              \
    CORVANEL_SETTER(bool, name, setter, key)
#define CORVANEL_DOUBLE_SETTING(name, setter, key, fallback) \
    CORVANEL_DOUBLE_GETTER(name, key, fallback)              \
    CORVANEL_SETTER(double, name, setter, key)
// Keys are QString expressions. The cast picks the property getter where a name is overloaded.
#define CORVANEL_TEXT_SETTING(name, setter, key, fallback)                                           \
    CORVANEL_TEXT_GETTER(name, key, fallback)                                                        \
    void SettingsManager::setter(const QString& value) {                                             \
        store(key, value, static_cast<QString (SettingsManager::*)() const>(&SettingsManager::name), \
              &SettingsManager::name##Changed);                                                      \
    }

// Each line gives the property, its setter, the stored key and the default. Keys do not always
// match the property name ("snapping.distance", "main_window_pinned"), so copy them exactly. A
// default is returned, not written, so changing it here also changes what users with no stored
// value get. These setters check no range: setBaseVolumeBoost(5.0) stores 5.0.
CORVANEL_BOOL_SETTING(radioTVBrowsingNoticeAccepted, setRadioTVBrowsingNoticeAccepted,
                      u"radioTVBrowsingNoticeAccepted"_s, false)
CORVANEL_BOOL_SETTING(windowNowPlayingQueueVisible, setWindowNowPlayingQueueVisible, u"windowNowPlayingQueueVisible"_s,
                      false)
CORVANEL_BOOL_SETTING(windowEqualizerVisible, setWindowEqualizerVisible, u"windowEqualizerVisible"_s, false)
CORVANEL_BOOL_SETTING(windowPlaylistVisible, setWindowPlaylistVisible, u"windowPlaylistVisible"_s, false)
CORVANEL_BOOL_SETTING(windowLyricVisible, setWindowLyricVisible, u"windowLyricVisible"_s, false)
CORVANEL_BOOL_SETTING(windowDJAgentVisible, setWindowDJAgentVisible, u"windowDJAgentVisible"_s, false)
CORVANEL_BOOL_SETTING(lyricWindowTransparent, setLyricWindowTransparent, u"lyricWindowTransparent"_s, false)
CORVANEL_TEXT_SETTING(libraryDrawerSection, setLibraryDrawerSection, u"libraryDrawerSection"_s, "")
CORVANEL_TEXT_SETTING(libraryDrawerHeights, setLibraryDrawerHeights, u"libraryDrawerHeights"_s, "")
CORVANEL_TEXT_SETTING(libraryDetachedSections, setLibraryDetachedSections, u"libraryDetachedSections"_s, "")
CORVANEL_BOOL_SETTING(libraryPlacementMigrated, setLibraryPlacementMigrated, u"libraryPlacementMigrated"_s, false)
CORVANEL_BOOL_SETTING(mainWindowPinned, setMainWindowPinned, u"main_window_pinned"_s, false)
CORVANEL_BOOL_SETTING(lyricWindowPinned, setLyricWindowPinned, u"lyric_window_pinned"_s, false)
CORVANEL_BOOL_SETTING(stageWindowPinned, setStageWindowPinned, u"stage_window_pinned"_s, false)
CORVANEL_BOOL_SETTING(snappingEnabled, setSnappingEnabled, u"snappingEnabled"_s, true)
CORVANEL_DOUBLE_SETTING(snappingDistance, setSnappingDistance, u"snapping.distance"_s, 40.0)
CORVANEL_DOUBLE_SETTING(playerVolume, setPlayerVolume, u"playerVolume"_s, 0.7)
CORVANEL_TEXT_SETTING(playerPlayMode, setPlayerPlayMode, u"playerPlayMode"_s, "sequential")
CORVANEL_BOOL_SETTING(autoPlayOnLaunch, setAutoPlayOnLaunch, u"autoPlayOnLaunch"_s, true)
CORVANEL_BOOL_SETTING(equalizerEnabled, setEqualizerEnabled, u"EqualizerEnabled"_s, false)
CORVANEL_TEXT_SETTING(equalizerPreset, setEqualizerPreset, u"EqualizerPreset"_s, "Flat")
CORVANEL_DOUBLE_SETTING(equalizerPreamp, setEqualizerPreamp, u"EqualizerPreamp"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand0, setEqualizerBand0, u"EqualizerBand0"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand1, setEqualizerBand1, u"EqualizerBand1"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand2, setEqualizerBand2, u"EqualizerBand2"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand3, setEqualizerBand3, u"EqualizerBand3"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand4, setEqualizerBand4, u"EqualizerBand4"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand5, setEqualizerBand5, u"EqualizerBand5"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand6, setEqualizerBand6, u"EqualizerBand6"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand7, setEqualizerBand7, u"EqualizerBand7"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand8, setEqualizerBand8, u"EqualizerBand8"_s, 0.0)
CORVANEL_DOUBLE_SETTING(equalizerBand9, setEqualizerBand9, u"EqualizerBand9"_s, 0.0)
CORVANEL_TEXT_SETTING(startupBehavior, setStartupBehavior, u"startupBehavior"_s, "restoreLastState")
CORVANEL_BOOL_GETTER(autoMonitorFolder, kAutoMonitorFolder, true)
CORVANEL_TEXT_SETTING(themeMode, setThemeMode, u"themeMode"_s, "auto")
CORVANEL_TEXT_SETTING(themeColor, setThemeColor, u"themeColor"_s, "#6BCB77")
CORVANEL_TEXT_SETTING(storedSelectedAppThemeID, setStoredSelectedAppThemeID, u"selectedAppThemeID"_s, "")
CORVANEL_TEXT_SETTING(customThemeAccentColor, setCustomThemeAccentColor, u"customThemeAccentColor"_s, "#6BCB77")
CORVANEL_DOUBLE_SETTING(defaultLyricFontSize, setDefaultLyricFontSize, u"defaultLyricFontSize"_s, 15.0)
CORVANEL_BOOL_SETTING(autoSearchLyrics, setAutoSearchLyrics, u"autoSearchLyrics"_s, true)
CORVANEL_TEXT_SETTING(appLanguage, setAppLanguage, u"appLanguage"_s, "auto")
CORVANEL_BOOL_SETTING(companionModeEnabled, setCompanionModeEnabled, u"companionModeEnabled"_s, true)
CORVANEL_TEXT_SETTING(aiProvider, setAiProvider, u"aiProvider"_s, "openai")
CORVANEL_TEXT_SETTING(aiProviderMode, setAiProviderMode, u"aiProviderMode"_s, "auto")
CORVANEL_TEXT_SETTING(aiBaseURL, setAiBaseURL, u"aiBaseURL"_s, "")
CORVANEL_TEXT_SETTING(aiModel, setAiModel, u"aiModel"_s, "")
CORVANEL_TEXT_SETTING(studyLanguageCode, setStudyLanguageCode, u"studyLanguageCode"_s, "en")
CORVANEL_DOUBLE_SETTING(playbackRate, setPlaybackRate, u"playbackRate"_s, 1.0)
CORVANEL_BOOL_SETTING(playerPageRateLocked, setPlayerPageRateLocked, u"playerPageRateLocked"_s, false)
CORVANEL_BOOL_SETTING(listeningStatsEnabled, setListeningStatsEnabled, u"listeningStatsEnabled"_s, true)
CORVANEL_BOOL_SETTING(crashReportingEnabled, setCrashReportingEnabled, u"crashReportingEnabled"_s, true)
CORVANEL_BOOL_SETTING(usageAnalyticsEnabled, setUsageAnalyticsEnabled, u"usageAnalyticsEnabled"_s, true)
CORVANEL_BOOL_GETTER(loudnessNormalization, kLoudnessNormalization, false)
CORVANEL_DOUBLE_GETTER(targetLoudness, kTargetLoudness, -14.0)
CORVANEL_BOOL_GETTER(peakLimiterEnabled, kPeakLimiterEnabled, true)
CORVANEL_TEXT_SETTING(idleTimerControlMode, setIdleTimerControlMode, u"idleTimerControlMode"_s, "system")
CORVANEL_BOOL_SETTING(autoStopEnabled, setAutoStopEnabled, u"autoStopEnabled"_s, false)
CORVANEL_DOUBLE_SETTING(autoStopMinutes, setAutoStopMinutes, u"autoStopMinutes"_s, 30.0)
CORVANEL_BOOL_SETTING(volumeControlAdjustsSystemVolume, setVolumeControlAdjustsSystemVolume,
                      u"volumeControlAdjustsSystemVolume"_s, true)
CORVANEL_BOOL_SETTING(playlistSortByRecentlyUsed, setPlaylistSortByRecentlyUsed, u"playlistSortByRecentlyUsed"_s, false)
CORVANEL_DOUBLE_SETTING(baseVolumeBoost, setBaseVolumeBoost, u"baseVolumeBoost"_s, 1.0)
CORVANEL_DOUBLE_GETTER(fadeDuration, kFadeDuration, 0.0)

#undef CORVANEL_TEXT_SETTING
#undef CORVANEL_DOUBLE_SETTING
#undef CORVANEL_BOOL_SETTING
#undef CORVANEL_SETTER
#undef CORVANEL_TEXT_GETTER
#undef CORVANEL_DOUBLE_GETTER
#undef CORVANEL_BOOL_GETTER

void SettingsManager::setAutoMonitorFolder(bool value) {
    // Stored and announced first, so observers of the signal run before the monitor is switched.
    // The monitor is told even when the value is unchanged.
    store(kAutoMonitorFolder, value, &SettingsManager::autoMonitorFolder, &SettingsManager::autoMonitorFolderChanged);
    if (folderMonitor_)
        folderMonitor_->setEnabled(value);
}

LearningSubtitleDisplayMode SettingsManager::learningSubtitleDisplayMode() const {
    // An absent key reads as empty text; text that matches no case falls back to original instead
    // of failing.
    return fromRawValue<LearningSubtitleDisplayMode>(defaults().stringValue(kLearningSubtitleDisplayMode, QString()))
        .value_or(LearningSubtitleDisplayMode::original);
}

void SettingsManager::setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode value) {
    // The text is stored but the cases are compared, so replacing an unknown text with original
    // corrects the key without a signal.
    store(kLearningSubtitleDisplayMode, rawValue(value), &SettingsManager::learningSubtitleDisplayMode,
          &SettingsManager::learningSubtitleDisplayModeChanged);
}

QString SettingsManager::subtitleTrackPreference() const {
    const QString stored = defaults().stringValue(kSubtitleTrackPreference, QString());
    // Empty text counts as unset, so callers never receive an empty preference.
    return stored.isEmpty() ? u"auto"_s : stored;
}

void SettingsManager::setSubtitleTrackPreference(const QString& value) {
    // Clearing the preference with empty text emits "auto", since store() sends what the getter
    // returns.
    store(kSubtitleTrackPreference, value, &SettingsManager::subtitleTrackPreference,
          &SettingsManager::subtitleTrackPreferenceChanged);
}

PlayerStageScenePreference SettingsManager::playerStageScenePreference() const {
    // Same fallback as the subtitle mode: absent or unknown text reads as automatic.
    return fromRawValue<PlayerStageScenePreference>(defaults().stringValue(kPlayerStageScenePreference, QString()))
        .value_or(PlayerStageScenePreference::automatic);
}

void SettingsManager::setPlayerStageScenePreference(PlayerStageScenePreference value) {
    // Equal to what reads now (also through an unknown stored text): leave the key alone.
    if (value == playerStageScenePreference())
        return;
    // Sent before the write, while the getter still returns the old case; the specific signal
    // follows the write. This order is why the setter does not use store().
    Q_EMIT objectWillChange();
    defaults().setValue(kPlayerStageScenePreference, rawValue(value));
    Q_EMIT playerStageScenePreferenceChanged(value);
}

// Player and audio service are separate targets, and either may be absent.
void SettingsManager::setLoudnessNormalization(bool value) {
    store(kLoudnessNormalization, value, &SettingsManager::loudnessNormalization,
          &SettingsManager::loudnessNormalizationChanged);
    if (PlayerSettingsTarget* p = player())
        p->setLoudnessNormalizationEnabled(value);
    if (audioService_) {
        audioService_->setLoudnessNormalizationEnabled(value);
        // Comes after the flag, so the refresh runs with the new state already in the service.
        audioService_->refreshOutputVolume();
    }
}

void SettingsManager::setTargetLoudness(double value) {
    store(kTargetLoudness, value, &SettingsManager::targetLoudness, &SettingsManager::targetLoudnessChanged);
    if (PlayerSettingsTarget* p = player())
        p->setTargetLoudness(value);
    // A non-finite target leaves the engine on its previous one.
    if (audioService_ && std::isfinite(value)) {
        audioService_->setTargetLoudnessLUFS(value);
        audioService_->refreshOutputVolume();
    }
    // Goes through a task instead of a direct call, so the scanner may still have its old target
    // when this setter returns.
    setScannerTargetLoudnessLater(value);
}

// Forwards to the same two targets as setLoudnessNormalization(), but without refreshing the
// output volume.
void SettingsManager::setPeakLimiterEnabled(bool value) {
    store(kPeakLimiterEnabled, value, &SettingsManager::peakLimiterEnabled,
          &SettingsManager::peakLimiterEnabledChanged);
    if (PlayerSettingsTarget* p = player())
        p->setPeakLimiterEnabled(value);
    if (audioService_)
        audioService_->setPeakLimiterEnabled(value);
}

// The player is the one target told about the fade; the value is passed on as given.
void SettingsManager::setFadeDuration(double value) {
    store(kFadeDuration, value, &SettingsManager::fadeDuration, &SettingsManager::fadeDurationChanged);
    if (PlayerSettingsTarget* p = player())
        p->setFadeDuration(value);
}

void SettingsManager::setScannerTargetLoudnessLater(double lufs) {
    // The scanner is looked up when the task runs: it may be installed or
    // removed in between, and this object may be gone.
    runOnMain([self = QPointer<SettingsManager>(this), lufs] {
        if (self && self->loudnessScanner_)
            self->loudnessScanner_->setTargetLoudness(lufs);
    });
}

namespace {
using BandGetter = double (SettingsManager::*)() const;
using BandSetter = void (SettingsManager::*)(double);
// The position in the table is the band number. equalizerBands() takes its order from here, and
// the setter table must keep the same order.
constexpr std::array<BandGetter, 10> kBandGetters{
    &SettingsManager::equalizerBand0, &SettingsManager::equalizerBand1, &SettingsManager::equalizerBand2,
    &SettingsManager::equalizerBand3, &SettingsManager::equalizerBand4, &SettingsManager::equalizerBand5,
    &SettingsManager::equalizerBand6, &SettingsManager::equalizerBand7, &SettingsManager::equalizerBand8,
    &SettingsManager::equalizerBand9,
};
// The size of this table is also the index limit in setEqualizerBand(). An entry out of place
// would write a gain under another band's key.
constexpr std::array<BandSetter, 10> kBandSetters{
    &SettingsManager::setEqualizerBand0, &SettingsManager::setEqualizerBand1, &SettingsManager::setEqualizerBand2,
    &SettingsManager::setEqualizerBand3, &SettingsManager::setEqualizerBand4, &SettingsManager::setEqualizerBand5,
    &SettingsManager::setEqualizerBand6, &SettingsManager::setEqualizerBand7, &SettingsManager::setEqualizerBand8,
    &SettingsManager::setEqualizerBand9,
};
}  // namespace

// Ten gains, band 0 first. Each comes from the band's own getter, so a band that was not stored is
// 0.0.
QList<double> SettingsManager::equalizerBands() const {
    QList<double> bands;
    bands.reserve(qsizetype(kBandGetters.size()));
    for (BandGetter getter : kBandGetters)
        bands.append((this->*getter)());
    return bands;
}

// An index outside 0...9 is ignored. Gains are limited to ±12, so 15 is stored as 12; calling a
// band's own setter directly skips that limit. The write goes through that setter, so the band's
// changed signal still fires.
void SettingsManager::setEqualizerBand(int index, double gain) {
    if (index < 0 || index >= int(kBandSetters.size()))
        return;
    (this->*kBandSetters[std::size_t(index)])(std::clamp(gain, -12.0, 12.0));
}

// Not const, because the first call may write. A stored identifier is normalized on the way out
// but not written back.
QString SettingsManager::selectedAppThemeID() {
    const QString stored = storedSelectedAppThemeID();
    if (!stored.isEmpty())
        return AppThemeCatalog::normalizedThemeID(stored);
    // One-time copy of the identifier earlier versions kept; the old key stays.
    const QString migrated = AppThemeCatalog::normalizedThemeID(
        defaults().stringValue(kSelectedStudySkinID, AppThemeCatalog::defaultThemeID()));
    // Once a non-empty identifier is stored, later calls return early above. The write goes
    // through the ordinary setter, so reading the theme for the first time can emit its changed
    // signal.
    setStoredSelectedAppThemeID(migrated);
    return migrated;
}

// The track's own language wins over the general setting. A track with no language, or an empty
// one, uses the general one, as does a call without a track.
QString SettingsManager::studyLanguageCode(const std::optional<QUuid>& trackID) const {
    if (trackID) {
        const std::optional<QString> own = trackTranscriptionLanguage(*trackID);
        if (own && !own->isEmpty())
            return *own;
    }
    return studyLanguageCode();
}

// Nothing is returned both when no track was stored and when the text is not accepted as a UUID.
std::optional<QUuid> SettingsManager::lastPlayedTrackID() const {
    const std::optional<QString> text = defaults().stringValue(kLastPlayedTrackID);
    return text ? uuidFromText(*text) : std::nullopt;
}

// No track is expressed by removing the key, not by storing empty text. No signal is sent.
void SettingsManager::setLastPlayedTrackID(const std::optional<QUuid>& id) {
    if (id)
        defaults().setValue(kLastPlayedTrackID, uuidText(*id));
    else
        defaults().remove(kLastPlayedTrackID);
}

// The one-argument stringValue() keeps an absent key apart from stored text, where the form with a
// fallback would merge them. The identifier is returned as text, without a UUID check.
std::optional<QString> SettingsManager::lastPlayedPlaylistID() const {
    return defaults().stringValue(kLastPlayedPlaylistID);
}

void SettingsManager::setLastPlayedPlaylistID(const std::optional<QString>& id) {
    if (id)
        defaults().setValue(kLastPlayedPlaylistID, *id);
    else
        defaults().remove(kLastPlayedPlaylistID);
}

// Restoring a window should be skipped when this gives nothing: no saved frame, unreadable text or
// an unusable size.
std::optional<QRectF> SettingsManager::savedWindowFrame(const QString& windowIdentifier) const {
    const std::optional<QString> text = defaults().stringValue(windowFrameKey(windowIdentifier));
    if (!text)
        return std::nullopt;
    const std::optional<QRectF> frame = rectFromString(*text);
    // "{{10, 10}, {0, 600}}" parses but has no width, so it is dropped. Written as !(x > 0), the
    // test would refuse NaN as well.
    if (!frame || !(frame->width() > 0) || !(frame->height() > 0))
        return std::nullopt;
    return frame;
}

// Saves the frame unchecked; the size test is made on loading, so an empty frame is stored but not
// given back.
void SettingsManager::saveWindowFrame(const QRectF& frame, const QString& windowIdentifier) {
    defaults().setValue(windowFrameKey(windowIdentifier), stringFromRect(frame));
}

// An unknown stored text gives nothing, the same as a track with no type; there is no default case
// here.
std::optional<LearningExplanationIntent> SettingsManager::trackLearningContentType(const QUuid& trackID) const {
    const std::optional<QString> text = defaults().stringValue(learningContentTypeKey(trackID));
    return text ? fromRawValue<LearningExplanationIntent>(*text) : std::nullopt;
}

void SettingsManager::setTrackLearningContentType(const std::optional<LearningExplanationIntent>& type,
                                                  const QUuid& trackID) {
    // Clearing the type removes the key, so the getter again reports that none was chosen.
    if (type)
        defaults().setValue(learningContentTypeKey(trackID), rawValue(*type));
    else
        defaults().remove(learningContentTypeKey(trackID));
}

bool SettingsManager::isPodcastTranscriptionEnabled(const QUuid& trackID) const {
    return defaults().boolValue(podcastTranscriptionKey(trackID), false);
}

void SettingsManager::setPodcastTranscriptionEnabled(bool enabled, const QUuid& trackID) {
    // Switching off stores false and keeps the key; it reads the same as a track that was never
    // set.
    defaults().setValue(podcastTranscriptionKey(trackID), enabled);
}

// May return empty text as stored; studyLanguageCode() treats that as no language.
std::optional<QString> SettingsManager::trackTranscriptionLanguage(const QUuid& trackID) const {
    return defaults().stringValue(transcriptionLanguageKey(trackID));
}

// Pushes stored values to the folder monitor, player and scanner without writing to the store or
// emitting signals, so it can be repeated. The audio service is not addressed here; the loudness
// and limiter setters pass values to it.
void SettingsManager::syncToComponents() {
    if (folderMonitor_)
        folderMonitor_->setEnabled(autoMonitorFolder());
    if (PlayerSettingsTarget* p = player()) {
        p->setFadeDuration(fadeDuration());
        p->setLoudnessNormalizationEnabled(loudnessNormalization());
        p->setTargetLoudness(targetLoudness());
        p->setPeakLimiterEnabled(peakLimiterEnabled());
        // The limit applies to the value handed over, not to the stored one: a stored 5.0 reaches
        // the player as 3.0 while baseVolumeBoost() still returns 5.0.
        p->setBaseVolumeBoost(launchBaseVolumeBoost(baseVolumeBoost()));
    }
    // Outside the player block, so the scanner gets its target even when there is no player.
    setScannerTargetLoudnessLater(targetLoudness());
}

}  // namespace corvanel
