/*
 * Gives the application one typed front for its stored settings: each Qt property has a getter, a
 * setter and a changed signal, backed by a UserDefaults object and not by value members here.
 * Per-track, last-played and window-frame entries are plain methods beside the properties and have
 * no signals of their own. Some writes also travel outward to a player, an audio service, a
 * loudness scanner and a folder monitor, which must be installed first. syncToComponents() pushes
 * stored values to such components at launch, so it belongs after their installation.
 */
#pragma once

#include "model/LearningExplanationIntent.h"
#include "model/LearningSubtitleDisplayMode.h"
#include "model/PlayerStageScenePreference.h"

#include <QList>
#include <QObject>

#include "platform/text/UuidText.h"
#include <QRectF>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

// Forward declarations are enough because this header handles these types through pointers and
// references. A source file that calls a method on one needs its full definition; the four targets
// are defined in SettingsTargets.h.
class UserDefaults;
class PlayerSettingsTarget;
class AudioServiceSettingsTarget;
class LoudnessScannerTarget;
class FolderMonitorTarget;

// Rectangle text in the form "{{x, y}, {w, h}}", as saved window frames are
// stored. Numbers are written in their shortest exact form.
QString stringFromRect(const QRectF& rect);
// Parses that form; nothing for any other text or a non-finite number.
std::optional<QRectF> rectFromString(const QString& text);


// The application's settings, kept in the user defaults. Every property reads
// the stored value, or its default while the key is absent or unreadable, and
// writes through at once. Main thread only.
class SettingsManager : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(bool radioTVBrowsingNoticeAccepted READ radioTVBrowsingNoticeAccepted
               WRITE setRadioTVBrowsingNoticeAccepted NOTIFY radioTVBrowsingNoticeAcceptedChanged)
    Q_PROPERTY(bool windowNowPlayingQueueVisible READ windowNowPlayingQueueVisible
               WRITE setWindowNowPlayingQueueVisible NOTIFY windowNowPlayingQueueVisibleChanged)
    Q_PROPERTY(bool windowEqualizerVisible READ windowEqualizerVisible
               WRITE setWindowEqualizerVisible NOTIFY windowEqualizerVisibleChanged)
    Q_PROPERTY(bool windowPlaylistVisible READ windowPlaylistVisible
               WRITE setWindowPlaylistVisible NOTIFY windowPlaylistVisibleChanged)
    Q_PROPERTY(bool windowLyricVisible READ windowLyricVisible
               WRITE setWindowLyricVisible NOTIFY windowLyricVisibleChanged)
    Q_PROPERTY(bool windowDJAgentVisible READ windowDJAgentVisible
               WRITE setWindowDJAgentVisible NOTIFY windowDJAgentVisibleChanged)
    Q_PROPERTY(bool lyricWindowTransparent READ lyricWindowTransparent
               WRITE setLyricWindowTransparent NOTIFY lyricWindowTransparentChanged)
    Q_PROPERTY(QString libraryDrawerSection READ libraryDrawerSection
               WRITE setLibraryDrawerSection NOTIFY libraryDrawerSectionChanged)
    Q_PROPERTY(QString libraryDrawerHeights READ libraryDrawerHeights
               WRITE setLibraryDrawerHeights NOTIFY libraryDrawerHeightsChanged)
    Q_PROPERTY(QString libraryDetachedSections READ libraryDetachedSections
               WRITE setLibraryDetachedSections NOTIFY libraryDetachedSectionsChanged)
    Q_PROPERTY(bool libraryPlacementMigrated READ libraryPlacementMigrated
               WRITE setLibraryPlacementMigrated NOTIFY libraryPlacementMigratedChanged)
    Q_PROPERTY(bool mainWindowPinned READ mainWindowPinned WRITE setMainWindowPinned NOTIFY mainWindowPinnedChanged)
    Q_PROPERTY(bool lyricWindowPinned READ lyricWindowPinned WRITE setLyricWindowPinned NOTIFY lyricWindowPinnedChanged)
    Q_PROPERTY(bool stageWindowPinned READ stageWindowPinned WRITE setStageWindowPinned NOTIFY stageWindowPinnedChanged)
    Q_PROPERTY(bool snappingEnabled READ snappingEnabled WRITE setSnappingEnabled NOTIFY snappingEnabledChanged)
    Q_PROPERTY(double snappingDistance READ snappingDistance WRITE setSnappingDistance NOTIFY snappingDistanceChanged)
    Q_PROPERTY(double playerVolume READ playerVolume WRITE setPlayerVolume NOTIFY playerVolumeChanged)
    Q_PROPERTY(QString playerPlayMode READ playerPlayMode WRITE setPlayerPlayMode NOTIFY playerPlayModeChanged)
    Q_PROPERTY(bool autoPlayOnLaunch READ autoPlayOnLaunch WRITE setAutoPlayOnLaunch NOTIFY autoPlayOnLaunchChanged)
    Q_PROPERTY(bool equalizerEnabled READ equalizerEnabled WRITE setEqualizerEnabled NOTIFY equalizerEnabledChanged)
    Q_PROPERTY(QString equalizerPreset READ equalizerPreset WRITE setEqualizerPreset NOTIFY equalizerPresetChanged)
    Q_PROPERTY(double equalizerPreamp READ equalizerPreamp WRITE setEqualizerPreamp NOTIFY equalizerPreampChanged)
    Q_PROPERTY(double equalizerBand0 READ equalizerBand0 WRITE setEqualizerBand0 NOTIFY equalizerBand0Changed)
    Q_PROPERTY(double equalizerBand1 READ equalizerBand1 WRITE setEqualizerBand1 NOTIFY equalizerBand1Changed)
    Q_PROPERTY(double equalizerBand2 READ equalizerBand2 WRITE setEqualizerBand2 NOTIFY equalizerBand2Changed)
    Q_PROPERTY(double equalizerBand3 READ equalizerBand3 WRITE setEqualizerBand3 NOTIFY equalizerBand3Changed)
    Q_PROPERTY(double equalizerBand4 READ equalizerBand4 WRITE setEqualizerBand4 NOTIFY equalizerBand4Changed)
    Q_PROPERTY(double equalizerBand5 READ equalizerBand5 WRITE setEqualizerBand5 NOTIFY equalizerBand5Changed)
    Q_PROPERTY(double equalizerBand6 READ equalizerBand6 WRITE setEqualizerBand6 NOTIFY equalizerBand6Changed)
    Q_PROPERTY(double equalizerBand7 READ equalizerBand7 WRITE setEqualizerBand7 NOTIFY equalizerBand7Changed)
    Q_PROPERTY(double equalizerBand8 READ equalizerBand8 WRITE setEqualizerBand8 NOTIFY equalizerBand8Changed)
    Q_PROPERTY(double equalizerBand9 READ equalizerBand9 WRITE setEqualizerBand9 NOTIFY equalizerBand9Changed)
    Q_PROPERTY(QString startupBehavior READ startupBehavior WRITE setStartupBehavior NOTIFY startupBehaviorChanged)
    Q_PROPERTY(bool autoMonitorFolder READ autoMonitorFolder WRITE setAutoMonitorFolder NOTIFY autoMonitorFolderChanged)
    Q_PROPERTY(QString themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString themeColor READ themeColor WRITE setThemeColor NOTIFY themeColorChanged)
    Q_PROPERTY(QString storedSelectedAppThemeID READ storedSelectedAppThemeID
               WRITE setStoredSelectedAppThemeID NOTIFY storedSelectedAppThemeIDChanged)
    Q_PROPERTY(QString customThemeAccentColor READ customThemeAccentColor
               WRITE setCustomThemeAccentColor NOTIFY customThemeAccentColorChanged)
    Q_PROPERTY(double defaultLyricFontSize READ defaultLyricFontSize
               WRITE setDefaultLyricFontSize NOTIFY defaultLyricFontSizeChanged)
    Q_PROPERTY(bool autoSearchLyrics READ autoSearchLyrics WRITE setAutoSearchLyrics NOTIFY autoSearchLyricsChanged)
    Q_PROPERTY(QString appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(bool companionModeEnabled READ companionModeEnabled
               WRITE setCompanionModeEnabled NOTIFY companionModeEnabledChanged)
    Q_PROPERTY(QString aiProvider READ aiProvider WRITE setAiProvider NOTIFY aiProviderChanged)
    Q_PROPERTY(QString aiProviderMode READ aiProviderMode WRITE setAiProviderMode NOTIFY aiProviderModeChanged)
    Q_PROPERTY(QString aiBaseURL READ aiBaseURL WRITE setAiBaseURL NOTIFY aiBaseURLChanged)
    Q_PROPERTY(QString aiModel READ aiModel WRITE setAiModel NOTIFY aiModelChanged)
    Q_PROPERTY(QString studyLanguageCode READ studyLanguageCode
               WRITE setStudyLanguageCode NOTIFY studyLanguageCodeChanged)
    Q_PROPERTY(double playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(bool playerPageRateLocked READ playerPageRateLocked
               WRITE setPlayerPageRateLocked NOTIFY playerPageRateLockedChanged)
    Q_PROPERTY(LearningSubtitleDisplayMode learningSubtitleDisplayMode READ learningSubtitleDisplayMode
               WRITE setLearningSubtitleDisplayMode NOTIFY learningSubtitleDisplayModeChanged)
    Q_PROPERTY(QString subtitleTrackPreference READ subtitleTrackPreference
               WRITE setSubtitleTrackPreference NOTIFY subtitleTrackPreferenceChanged)
    Q_PROPERTY(PlayerStageScenePreference playerStageScenePreference READ playerStageScenePreference
               WRITE setPlayerStageScenePreference NOTIFY playerStageScenePreferenceChanged)
    Q_PROPERTY(bool listeningStatsEnabled READ listeningStatsEnabled
               WRITE setListeningStatsEnabled NOTIFY listeningStatsEnabledChanged)
    Q_PROPERTY(bool crashReportingEnabled READ crashReportingEnabled
               WRITE setCrashReportingEnabled NOTIFY crashReportingEnabledChanged)
    Q_PROPERTY(bool usageAnalyticsEnabled READ usageAnalyticsEnabled
               WRITE setUsageAnalyticsEnabled NOTIFY usageAnalyticsEnabledChanged)
    Q_PROPERTY(bool loudnessNormalization READ loudnessNormalization
               WRITE setLoudnessNormalization NOTIFY loudnessNormalizationChanged)
    Q_PROPERTY(double targetLoudness READ targetLoudness WRITE setTargetLoudness NOTIFY targetLoudnessChanged)
    Q_PROPERTY(bool peakLimiterEnabled READ peakLimiterEnabled
               WRITE setPeakLimiterEnabled NOTIFY peakLimiterEnabledChanged)
    Q_PROPERTY(QString idleTimerControlMode READ idleTimerControlMode
               WRITE setIdleTimerControlMode NOTIFY idleTimerControlModeChanged)
    Q_PROPERTY(bool autoStopEnabled READ autoStopEnabled WRITE setAutoStopEnabled NOTIFY autoStopEnabledChanged)
    Q_PROPERTY(double autoStopMinutes READ autoStopMinutes WRITE setAutoStopMinutes NOTIFY autoStopMinutesChanged)
    Q_PROPERTY(bool volumeControlAdjustsSystemVolume READ volumeControlAdjustsSystemVolume
               WRITE setVolumeControlAdjustsSystemVolume NOTIFY volumeControlAdjustsSystemVolumeChanged)
    Q_PROPERTY(bool playlistSortByRecentlyUsed READ playlistSortByRecentlyUsed
               WRITE setPlaylistSortByRecentlyUsed NOTIFY playlistSortByRecentlyUsedChanged)
    Q_PROPERTY(double baseVolumeBoost READ baseVolumeBoost WRITE setBaseVolumeBoost NOTIFY baseVolumeBoostChanged)
    Q_PROPERTY(double fadeDuration READ fadeDuration WRITE setFadeDuration NOTIFY fadeDurationChanged)
    // clang-format on

public:
    // Reads and writes `defaults`, or the standard user defaults when null.
    explicit SettingsManager(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    // The component members are raw pointers, so their own destruction deletes nothing. A
    // component may outlive this object, and its owner still has to destroy it.
    ~SettingsManager() override;

    // The process-wide settings, created on first use.
    static SettingsManager& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<SettingsManager> manager);

    // Components that settings push into. Whoever creates a component installs
    // it here and removes it (nullptr) before destroying it; while none is
    // installed its pushes are skipped.
    // `provider` returns the shared player, creating it if needed.
    void setPlayerProvider(std::function<PlayerSettingsTarget*()> provider);
    // Takes the service itself and not a provider, so a settings write can reach a service that
    // already exists but cannot bring one into being, as it can with the player.
    void setAudioService(AudioServiceSettingsTarget* service);
    // The scanner's interface has room for the target loudness alone; normalisation and peak
    // limiting have no route to it. Its push is deferred, so a caller cannot count on the scanner
    // having the new target when setTargetLoudness() returns.
    void setLoudnessScanner(LoudnessScannerTarget* scanner);
    // The stored flag reaches the monitor by two routes: syncToComponents() at launch and
    // setAutoMonitorFolder() afterwards. A monitor installed after the launch step has missed the
    // first.
    void setFolderMonitor(FolderMonitorTarget* monitor);

    // Getters hold no cached copy, so a value altered directly in the user defaults shows at the
    // next read. The changed signals belong to writes made through the setters, so such an outside
    // change should not be expected to announce itself.
    bool radioTVBrowsingNoticeAccepted() const;
    // Setters are ordinary methods, neither slots nor invokable. QML therefore reaches them by
    // assigning to the property, and cannot call setEqualizerBand() or saveWindowFrame(), which
    // back no property.
    void setRadioTVBrowsingNoticeAccepted(bool value);
    // No window is among the installed components, so a visibility flag acts through its stored
    // value and its signal. Code that shows or hides the window has to read the one and listen to
    // the other.
    bool windowNowPlayingQueueVisible() const;
    void setWindowNowPlayingQueueVisible(bool value);
    bool windowEqualizerVisible() const;
    void setWindowEqualizerVisible(bool value);
    bool windowPlaylistVisible() const;
    void setWindowPlaylistVisible(bool value);
    bool windowLyricVisible() const;
    void setWindowLyricVisible(bool value);
    bool windowDJAgentVisible() const;
    void setWindowDJAgentVisible(bool value);
    bool lyricWindowTransparent() const;
    void setLyricWindowTransparent(bool value);
    QString libraryDrawerSection() const;
    void setLibraryDrawerSection(const QString& value);
    // Heights travel as text, so the type checks nothing about their shape. Code that takes
    // numbers out of this string has to cope with text it cannot parse, including whatever the
    // default is.
    QString libraryDrawerHeights() const;
    void setLibraryDrawerHeights(const QString& value);
    QString libraryDetachedSections() const;
    void setLibraryDetachedSections(const QString& value);
    bool libraryPlacementMigrated() const;
    void setLibraryPlacementMigrated(bool value);
    bool mainWindowPinned() const;
    void setMainWindowPinned(bool value);
    bool lyricWindowPinned() const;
    void setLyricWindowPinned(bool value);
    bool stageWindowPinned() const;
    void setStageWindowPinned(bool value);
    bool snappingEnabled() const;
    void setSnappingEnabled(bool value);
    double snappingDistance() const;
    void setSnappingDistance(double value);
    double playerVolume() const;
    // PlayerSettingsTarget has no volume setter, so this number cannot reach the player the way
    // the volume boost does. It has to be read from the property or taken from
    // playerVolumeChanged.
    void setPlayerVolume(double value);
    // Raw value of PlayMode.
    QString playerPlayMode() const;
    // The parameter is plain text, so the compiler accepts a string that matches no PlayMode. Code
    // that turns the text back into a mode needs an answer for that case.
    void setPlayerPlayMode(const QString& value);
    bool autoPlayOnLaunch() const;
    void setAutoPlayOnLaunch(bool value);
    bool equalizerEnabled() const;
    void setEqualizerEnabled(bool value);
    // The preset, the preamp and the band gains are separate properties with separate signals. A
    // listener that watches one of them alone misses changes to the others.
    QString equalizerPreset() const;
    void setEqualizerPreset(const QString& value);
    double equalizerPreamp() const;
    void setEqualizerPreamp(double value);
    // Band gains in dB, stored as given; setEqualizerBand limits them.
    double equalizerBand0() const;
    // The limit depends on the route: setEqualizerBand0(20) stores 20, while setEqualizerBand(0,
    // 20) stores 12. Input that may lie outside -12...12 dB should go through the indexed method.
    void setEqualizerBand0(double value);
    double equalizerBand1() const;
    void setEqualizerBand1(double value);
    double equalizerBand2() const;
    void setEqualizerBand2(double value);
    double equalizerBand3() const;
    void setEqualizerBand3(double value);
    double equalizerBand4() const;
    void setEqualizerBand4(double value);
    double equalizerBand5() const;
    void setEqualizerBand5(double value);
    double equalizerBand6() const;
    void setEqualizerBand6(double value);
    double equalizerBand7() const;
    void setEqualizerBand7(double value);
    double equalizerBand8() const;
    void setEqualizerBand8(double value);
    double equalizerBand9() const;
    // Band 9 is the last one. A further band would need its own property, accessor pair and
    // signal, and also a place in equalizerBands() and in the index range that setEqualizerBand()
    // accepts.
    void setEqualizerBand9(double value);
    QString startupBehavior() const;
    void setStartupBehavior(const QString& value);
    // Writing also switches a running folder monitor on or off.
    bool autoMonitorFolder() const;
    void setAutoMonitorFolder(bool value);
    QString themeMode() const;
    void setThemeMode(const QString& value);
    QString themeColor() const;
    void setThemeColor(const QString& value);
    // As stored; the theme in use is selectedAppThemeID().
    QString storedSelectedAppThemeID() const;
    // A write here decides what selectedAppThemeID() normalises. It also settles the question of
    // the earlier key, since that one is copied only while nothing is stored under this one.
    void setStoredSelectedAppThemeID(const QString& value);
    QString customThemeAccentColor() const;
    void setCustomThemeAccentColor(const QString& value);
    double defaultLyricFontSize() const;
    void setDefaultLyricFontSize(double value);
    bool autoSearchLyrics() const;
    void setAutoSearchLyrics(bool value);
    QString appLanguage() const;
    void setAppLanguage(const QString& value);
    bool companionModeEnabled() const;
    void setCompanionModeEnabled(bool value);
    QString aiProvider() const;
    void setAiProvider(const QString& value);
    // Raw value of LearningAIProviderMode.
    QString aiProviderMode() const;
    void setAiProviderMode(const QString& value);
    QString aiBaseURL() const;
    void setAiBaseURL(const QString& value);
    // Provider, mode, base URL and model are written one at a time, each with its own signal.
    // Between two writes a listener can see a new provider together with the previous model, so
    // work that needs a matching set should wait until the writes are done.
    QString aiModel() const;
    void setAiModel(const QString& value);
    // This name is overloaded with the per-track lookup below. Taking its address, for instance as
    // a getter argument or in a connection, is ambiguous unless the wanted signature is spelled
    // out with a cast or qOverload.
    QString studyLanguageCode() const;
    void setStudyLanguageCode(const QString& value);
    double playbackRate() const;
    void setPlaybackRate(double value);
    bool playerPageRateLocked() const;
    void setPlayerPageRateLocked(bool value);
    // Unknown stored text reads as `original`.
    LearningSubtitleDisplayMode learningSubtitleDisplayMode() const;
    // Since the parameter is the enum, text that matches no mode can come only from the stored
    // data. The fallback to `original` therefore concerns reading, and leaves the unknown text in
    // place until the next write.
    void setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode value);
    // An empty stored text reads as "auto".
    QString subtitleTrackPreference() const;
    // Empty text and "auto" read the same. With "auto" stored, writing an empty string still
    // leaves the property reading "auto", so no changed signal is due.
    void setSubtitleTrackPreference(const QString& value);
    // Unknown stored text reads as `automatic`. Writing a different value
    // sends objectWillChange() before it is stored; an equal one does nothing.
    PlayerStageScenePreference playerStageScenePreference() const;
    // For a different value the order is objectWillChange(), then the store, then
    // playerStageScenePreferenceChanged. A handler of the first signal that reads this property
    // still gets the old value.
    void setPlayerStageScenePreference(PlayerStageScenePreference value);
    bool listeningStatsEnabled() const;
    void setListeningStatsEnabled(bool value);
    bool crashReportingEnabled() const;
    void setCrashReportingEnabled(bool value);
    bool usageAnalyticsEnabled() const;
    void setUsageAnalyticsEnabled(bool value);
    // The next three also push the written value into the player and audio
    // service (the target loudness also into the loudness scanner, later).
    bool loudnessNormalization() const;
    // The player forwards this value to its audio service, and the service is also told directly.
    // One write can thus reach the service twice with the same value, so its setter has to
    // tolerate repeats.
    void setLoudnessNormalization(bool value);
    double targetLoudness() const;
    // The value is in LUFS and goes to three places: the player and the audio service during the
    // write, the scanner in a later task. Until that task has run, the scanner may still work with
    // the previous target.
    void setTargetLoudness(double value);
    bool peakLimiterEnabled() const;
    void setPeakLimiterEnabled(bool value);
    QString idleTimerControlMode() const;
    void setIdleTimerControlMode(const QString& value);
    bool autoStopEnabled() const;
    void setAutoStopEnabled(bool value);
    double autoStopMinutes() const;
    void setAutoStopMinutes(double value);
    bool volumeControlAdjustsSystemVolume() const;
    void setVolumeControlAdjustsSystemVolume(bool value);
    bool playlistSortByRecentlyUsed() const;
    void setPlaylistSortByRecentlyUsed(bool value);
    // Reaches the player at launch rounded down to one decimal, within 1...3.
    double baseVolumeBoost() const;
    // Rounding and limiting apply to the launch push, not to what is stored. A stored 2.37 reaches
    // the player as 2.3, 0.4 as 1 and 5 as 3, while the property goes on reading the original
    // number. The player normalises the factor once more on its own side.
    void setBaseVolumeBoost(double value);
    // Writing also sets the player's fade duration.
    double fadeDuration() const;
    // The unit is seconds, as PlayerSettingsTarget::setFadeDuration expects; autoStopMinutes above
    // is in minutes.
    void setFadeDuration(double value);

    // Band gains 0...9 in band order.
    QList<double> equalizerBands() const;
    // Stores `gain` limited to -12...12 dB for bands 0...9; other indexes do nothing.
    void setEqualizerBand(int index, double gain);

    // The theme in use: the stored identifier normalised to the catalogue. The
    // first read with nothing stored copies the earlier "selectedStudySkinID".
    QString selectedAppThemeID();

    // The track's own study language when one is set and not empty, otherwise
    // the global `studyLanguageCode`.
    QString studyLanguageCode(const std::optional<QUuid>& trackID) const;

    // The entries from here to the transcription language are not Qt properties and have no
    // changed signal. Code that displays one of them must read it again after a write.
    std::optional<QUuid> lastPlayedTrackID() const;
    void setLastPlayedTrackID(const std::optional<QUuid>& id);
    // Playlists are identified by text, tracks by QUuid, so a playlist identifier need not be a
    // UUID and should not be parsed as one.
    std::optional<QString> lastPlayedPlaylistID() const;
    void setLastPlayedPlaylistID(const std::optional<QString>& id);

    // Saved frame of a window; nothing unless it parses with a positive size.
    std::optional<QRectF> savedWindowFrame(const QString& windowIdentifier) const;
    // The frame is saved in the stringFromRect() form, so QRectF(10, 20, 300, 200) becomes "{{10,
    // 20}, {300, 200}}". A frame with zero width or height can be written but reads back as
    // nothing, and the caller of savedWindowFrame() then needs a frame of its own.
    void saveWindowFrame(const QRectF& frame, const QString& windowIdentifier);

    // An empty optional means that the track has no usable type of its own, which leaves the
    // choice of a fallback to the caller.
    std::optional<LearningExplanationIntent> trackLearningContentType(const QUuid& trackID) const;
    void setTrackLearningContentType(const std::optional<LearningExplanationIntent>& type, const QUuid& trackID);
    // The plain bool cannot tell a track that was never set from one set to the same value as the
    // default. Code that needs this difference cannot get it here.
    bool isPodcastTranscriptionEnabled(const QUuid& trackID) const;
    void setPodcastTranscriptionEnabled(bool enabled, const QUuid& trackID);
    // Unlike studyLanguageCode(trackID), this lookup does not fall back to a global value; an
    // empty optional passes that decision to the caller.
    std::optional<QString> trackTranscriptionLanguage(const QUuid& trackID) const;

    // Launch step: pushes the stored values into the folder monitor, the
    // player and (in a later main-thread task) the loudness scanner.
    void syncToComponents();

Q_SIGNALS:
    // Sent before a change that observers of the whole object must see
    // (the stage-scene preference).
    void objectWillChange();

    // Sent after a write that changes what the property reads.
    void radioTVBrowsingNoticeAcceptedChanged(bool value);
    // Each signal carries the new value. Writing what the property already reads sends nothing,
    // and that includes writing the default while the key is absent: the key may then exist, but
    // the property reads as before.
    void windowNowPlayingQueueVisibleChanged(bool value);
    void windowEqualizerVisibleChanged(bool value);
    void windowPlaylistVisibleChanged(bool value);
    void windowLyricVisibleChanged(bool value);
    void windowDJAgentVisibleChanged(bool value);
    void lyricWindowTransparentChanged(bool value);
    void libraryDrawerSectionChanged(const QString& value);
    void libraryDrawerHeightsChanged(const QString& value);
    void libraryDetachedSectionsChanged(const QString& value);
    void libraryPlacementMigratedChanged(bool value);
    void mainWindowPinnedChanged(bool value);
    void lyricWindowPinnedChanged(bool value);
    void stageWindowPinnedChanged(bool value);
    void snappingEnabledChanged(bool value);
    void snappingDistanceChanged(double value);
    void playerVolumeChanged(double value);
    void playerPlayModeChanged(const QString& value);
    void autoPlayOnLaunchChanged(bool value);
    void equalizerEnabledChanged(bool value);
    void equalizerPresetChanged(const QString& value);
    void equalizerPreampChanged(double value);
    // The list from equalizerBands() has no signal of its own. A listener that draws the whole
    // curve has to connect to all ten band signals.
    void equalizerBand0Changed(double value);
    void equalizerBand1Changed(double value);
    void equalizerBand2Changed(double value);
    void equalizerBand3Changed(double value);
    void equalizerBand4Changed(double value);
    void equalizerBand5Changed(double value);
    void equalizerBand6Changed(double value);
    void equalizerBand7Changed(double value);
    void equalizerBand8Changed(double value);
    void equalizerBand9Changed(double value);
    void startupBehaviorChanged(const QString& value);
    void autoMonitorFolderChanged(bool value);
    void themeModeChanged(const QString& value);
    void themeColorChanged(const QString& value);
    // Carries the stored text, which may differ from the theme in use. A listener that applies a
    // theme should call selectedAppThemeID() instead of using this argument.
    void storedSelectedAppThemeIDChanged(const QString& value);
    void customThemeAccentColorChanged(const QString& value);
    void defaultLyricFontSizeChanged(double value);
    void autoSearchLyricsChanged(bool value);
    void appLanguageChanged(const QString& value);
    void companionModeEnabledChanged(bool value);
    void aiProviderChanged(const QString& value);
    void aiProviderModeChanged(const QString& value);
    void aiBaseURLChanged(const QString& value);
    void aiModelChanged(const QString& value);
    // Concerns the global code. A change to a track's own study language is not reported here,
    // although it alters what studyLanguageCode(trackID) returns.
    void studyLanguageCodeChanged(const QString& value);
    void playbackRateChanged(double value);
    void playerPageRateLockedChanged(bool value);
    void learningSubtitleDisplayModeChanged(LearningSubtitleDisplayMode value);
    void subtitleTrackPreferenceChanged(const QString& value);
    void playerStageScenePreferenceChanged(PlayerStageScenePreference value);
    void listeningStatsEnabledChanged(bool value);
    void crashReportingEnabledChanged(bool value);
    void usageAnalyticsEnabledChanged(bool value);
    void loudnessNormalizationChanged(bool value);
    void targetLoudnessChanged(double value);
    void peakLimiterEnabledChanged(bool value);
    void idleTimerControlModeChanged(const QString& value);
    void autoStopEnabledChanged(bool value);
    void autoStopMinutesChanged(double value);
    void volumeControlAdjustsSystemVolumeChanged(bool value);
    void playlistSortByRecentlyUsedChanged(bool value);
    void baseVolumeBoostChanged(double value);
    void fadeDurationChanged(double value);

private:
    // Returning a reference spares getters and setters a null check. The method is const yet gives
    // write access, because constness of this object does not extend to the store it points to.
    UserDefaults& defaults() const;
    // Calling this can create the player, since the provider does so on demand. The result is null
    // while no provider is installed, and an empty std::function throws when called, so the
    // provider has to be tested first.
    PlayerSettingsTarget* player() const;
    // Between the call and the later task the scanner can be removed with
    // setLoudnessScanner(nullptr). A scanner pointer taken at the time of the call could be stale
    // when the task runs.
    void setScannerTargetLoudnessLater(double lufs);
    // Taking the getter as well as the value allows a comparison of what the property reads before
    // and after the write, defaults and fallbacks included, which a comparison of raw stored data
    // would miss. As a template, its definition must be visible wherever a setter uses it.
    template <class Value, class Getter, class Signal>
    void store(const QString& key, const Value& value, Getter getter, Signal changed);

    // A raw pointer, so a store passed to the constructor has to outlive this object.
    UserDefaults* defaults_ = nullptr;
    std::function<PlayerSettingsTarget*()> playerProvider_;
    // Null in this and the next two members means that no component is installed, and its pushes
    // are skipped.
    AudioServiceSettingsTarget* audioService_ = nullptr;
    LoudnessScannerTarget* loudnessScanner_ = nullptr;
    FolderMonitorTarget* folderMonitor_ = nullptr;
};

}  // namespace corvanel
