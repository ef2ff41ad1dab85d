/*
 * Lists the preferences texts as pairs of case name and key, then generates an enum and a matching
 * table of strings from that single list. Code refers to the enumerator, so a misspelled case is a
 * compile error, while the string identifies the text at run time. A misspelled string is not
 * caught here, since nothing in the header compares it with the translations. To add a text, add
 * one entry to the list; the enum and the table follow. All keys begin with "preferences.", which
 * keeps them apart from those of other key enums such as the playlist one.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// The preferences window, theme names and language names.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_PREFERENCES_STRING_KEYS(X) \
    X(windowTitle, "preferences.window.title") \
    X(categoryGeneral, "preferences.category.general") \
    X(categoryAppearance, "preferences.category.appearance") \
    X(categoryAudio, "preferences.category.audio") \
    X(categoryLyrics, "preferences.category.lyrics") \
    X(categoryWindow, "preferences.category.window") \
    X(categoryLearning, "preferences.category.learning") \
    X(categoryStage, "preferences.category.stage") \
    X(stageBudgetHint, "preferences.stage.budgetHint") \
    X(stageNotVisibleHint, "preferences.stage.notVisibleHint") \
    X(stageShowNow, "preferences.stage.showNow") \
    X(categoryAbout, "preferences.category.about") \
    X(audioPlaybackEnhancement, "preferences.audio.playbackEnhancement") \
    X(audioFadeTransitions, "preferences.audio.fadeTransitions") \
    X(audioFadeTransitionsHint, "preferences.audio.fadeTransitionsHint") \
    X(audioLoudnessNormalization, "preferences.audio.loudnessNormalization") \
    X(audioEnableLoudnessHint, "preferences.audio.enableLoudnessHint") \
    X(audioTargetLoudness, "preferences.audio.targetLoudness") \
    X(audioLufsStreaming, "preferences.audio.lufsStreaming") \
    X(audioLufsStreamingHint, "preferences.audio.lufsStreamingHint") \
    X(audioLufsBroadcast, "preferences.audio.lufsBroadcast") \
    X(audioLufsBroadcastHint, "preferences.audio.lufsBroadcastHint") \
    X(audioLufsClub, "preferences.audio.lufsClub") \
    X(audioLufsClubHint, "preferences.audio.lufsClubHint") \
    X(audioPeakLimiter, "preferences.audio.peakLimiter") \
    X(audioPeakLimiterHint, "preferences.audio.peakLimiterHint") \
    X(generalLanguage, "preferences.general.language") \
    X(generalLanguageAuto, "preferences.general.language.auto") \
    X(generalLanguageCaption, "preferences.general.language.caption") \
    X(generalLibrary, "preferences.general.library") \
    X(generalAutoMonitor, "preferences.general.autoMonitor") \
    X(generalAutoMonitorHint, "preferences.general.autoMonitorHint") \
    X(appearanceThemeColor, "preferences.appearance.themeColor") \
    X(appearancePrimaryColor, "preferences.appearance.primaryColor") \
    X(appearancePresetColors, "preferences.appearance.presetColors") \
    X(appearanceCustomColor, "preferences.appearance.customColor") \
    X(appearanceCustom, "preferences.appearance.custom") \
    X(appearanceResetToDefault, "preferences.appearance.resetToDefault") \
    X(appearanceTheme, "preferences.appearance.theme") \
    X(appearanceThemeIncluded, "preferences.appearance.theme.included") \
    X(appearanceSelected, "preferences.appearance.selected") \
    X(appearanceThemeClassicGreenName, "preferences.appearance.theme.classicGreen.name") \
    X(appearanceThemeClassicGreenSubtitle, "preferences.appearance.theme.classicGreen.subtitle") \
    X(appearanceThemeExamDeskName, "preferences.appearance.theme.examDesk.name") \
    X(appearanceThemeExamDeskSubtitle, "preferences.appearance.theme.examDesk.subtitle") \
    X(appearanceThemeNightFocusName, "preferences.appearance.theme.nightFocus.name") \
    X(appearanceThemeNightFocusSubtitle, "preferences.appearance.theme.nightFocus.subtitle") \
    X(appearanceThemeVocabSprintName, "preferences.appearance.theme.vocabSprint.name") \
    X(appearanceThemeVocabSprintSubtitle, "preferences.appearance.theme.vocabSprint.subtitle") \
    X(appearanceThemeCityAfterSchoolName, "preferences.appearance.theme.cityAfterSchool.name") \
    X(appearanceThemeCityAfterSchoolSubtitle, "preferences.appearance.theme.cityAfterSchool.subtitle") \
    X(appearanceThemeAfterSchoolName, "preferences.appearance.theme.afterSchool.name") \
    X(appearanceThemeAfterSchoolSubtitle, "preferences.appearance.theme.afterSchool.subtitle") \
    X(appearanceThemeSakuraDeskName, "preferences.appearance.theme.sakuraDesk.name") \
    X(appearanceThemeSakuraDeskSubtitle, "preferences.appearance.theme.sakuraDesk.subtitle") \
    X(appearanceThemeOceanFocusName, "preferences.appearance.theme.oceanFocus.name") \
    X(appearanceThemeOceanFocusSubtitle, "preferences.appearance.theme.oceanFocus.subtitle") \
    X(appearanceThemeMinimalProName, "preferences.appearance.theme.minimalPro.name") \
    X(appearanceThemeMinimalProSubtitle, "preferences.appearance.theme.minimalPro.subtitle") \
    X(appearanceThemeMode, "preferences.appearance.themeMode") \
    X(appearanceAutoSystem, "preferences.appearance.autoSystem") \
    X(appearanceLight, "preferences.appearance.light") \
    X(appearanceDark, "preferences.appearance.dark") \
    X(languageEnglish, "preferences.language.english") \
    X(languageSimplifiedChinese, "preferences.language.simplifiedChinese") \
    X(languageTraditionalChinese, "preferences.language.traditionalChinese") \
    X(languageJapanese, "preferences.language.japanese") \
    X(languageKorean, "preferences.language.korean") \
    X(languageGerman, "preferences.language.german") \
    X(languageFrench, "preferences.language.french") \
    X(languageSpanish, "preferences.language.spanish") \
    X(languagePortuguese, "preferences.language.portuguese") \
    X(languageArabic, "preferences.language.arabic") \
    X(lyricsFileManagement, "preferences.lyrics.fileManagement") \
    X(lyricsDownloadedFiles, "preferences.lyrics.downloadedFiles") \
    X(lyricsFolderSize, "preferences.lyrics.folderSize") \
    X(lyricsClearAll, "preferences.lyrics.clearAll") \
    X(lyricsClearAllConfirm, "preferences.lyrics.clearAllConfirm") \
    X(lyricsExportAsZip, "preferences.lyrics.exportAsZip") \
    X(lyricsCleared, "preferences.lyrics.cleared") \
    X(lyricsExported, "preferences.lyrics.exported") \
    X(lyricsExportFailed, "preferences.lyrics.exportFailed") \
    X(lyricsClearFailed, "preferences.lyrics.clearFailed") \
    X(learningShowKey, "preferences.learning.showKey") \
    X(learningHideKey, "preferences.learning.hideKey") \
    X(learningKeySavedPlaceholder, "preferences.learning.keySavedPlaceholder") \
    X(learningKeyForOtherService, "preferences.learning.keyForOtherService") \
    X(learningKeyringUnavailable, "preferences.learning.keyringUnavailable") \
    X(learningKeyringNoCollectionTitle, "preferences.learning.keyringNoCollectionTitle") \
    X(learningKeyringNoCollection, "preferences.learning.keyringNoCollection") \
    X(learningKeyringCreate, "preferences.learning.keyringCreate") \
    X(learningKeyringNoPrompt, "preferences.learning.keyringNoPrompt") \
    X(learningKeyringLocked, "preferences.learning.keyringLocked") \
    X(learningKeyTooLong, "preferences.learning.keyTooLong") \
    X(learningBaseURLNeedsHTTPS, "preferences.learning.baseURLNeedsHTTPS") \
    X(learningSpeechHeader, "preferences.learning.speechHeader") \
    X(learningSpeechConsent, "preferences.learning.speechConsent") \
    X(learningSpeechConsentHint, "preferences.learning.speechConsentHint") \
    X(learningSpeechModels, "preferences.learning.speechModels") \
    X(learningBuiltInModel, "preferences.learning.builtInModel") \
    X(learningModelNotInstalled, "preferences.learning.modelNotInstalled") \
    X(learningImportModel, "preferences.learning.importModel") \
    X(learningImportingModel, "preferences.learning.importingModel") \
    X(learningChooseModelFolder, "preferences.learning.chooseModelFolder") \
    X(learningModelImported, "preferences.learning.modelImported") \
    X(learningImportFailed, "preferences.learning.importFailed") \
    X(learningRemoveModelConfirm, "preferences.learning.removeModelConfirm") \
    X(learningModelRemoved, "preferences.learning.modelRemoved") \
    X(learningRemoveFailed, "preferences.learning.removeFailed") \
    X(learningNoSpeechModel, "preferences.learning.noSpeechModel") \
    X(learningSpeechModelsFooter, "preferences.learning.speechModelsFooter") \
    X(lyricsNoLyricsToExport, "preferences.lyrics.noLyricsToExport") \
    X(lyricsSongFileLyricsNotIncluded, "preferences.lyrics.songFileLyricsNotIncluded") \
    X(lyricsCancel, "preferences.lyrics.cancel") \
    X(lyricsClear, "preferences.lyrics.clear") \
    X(windowBehaviorSection, "preferences.window.behaviorSection") \
    X(windowEnableSnapping, "preferences.window.enableSnapping") \
    X(windowEnableSnappingHint, "preferences.window.enableSnappingHint") \
    X(windowSnappingDistance, "preferences.window.snappingDistance") \
    X(windowSnappingDistanceHint, "preferences.window.snappingDistanceHint") \
    X(windowResetToDefaults, "preferences.window.resetToDefaults") \
    X(windowVisualizerSection, "preferences.window.visualizerSection") \
    X(windowVisualizerMode, "preferences.window.visualizerMode") \
    X(windowVisualizerModeHint, "preferences.window.visualizerModeHint") \
    X(windowVisualizerLowGPU, "preferences.window.visualizer.lowGPU") \
    X(windowVisualizerHighGPU, "preferences.window.visualizer.highGPU") \
    X(aboutAppDescription, "preferences.about.appDescription") \
    X(aboutVersion, "preferences.about.version") \
    X(aboutBuild, "preferences.about.build") \
    X(aboutBuiltOn, "preferences.about.builtOn") \
    X(aboutLicense, "preferences.about.license") \
    X(aboutViewLicense, "preferences.about.viewLicense") \
    X(aboutOpenSourceLibraries, "preferences.about.openSourceLibraries") \
    X(aboutView, "preferences.about.view") \
    X(aboutCopyright, "preferences.about.copyright") \
    X(aboutWebsiteAndHelp, "preferences.about.websiteAndHelp") \
    X(aboutPrivacyPolicy, "preferences.about.privacyPolicy") \
    X(aboutTermsOfService, "preferences.about.termsOfService") \
    X(aboutPageMissing, "preferences.about.pageMissing") \
    X(aboutDataFolders, "preferences.about.dataFolders") \
    X(aboutFolderData, "preferences.about.folderData") \
    X(aboutFolderSettings, "preferences.about.folderSettings") \
    X(aboutFolderCache, "preferences.about.folderCache") \
    X(advancedEqualizer, "preferences.advanced.equalizer") \
    X(advancedEqualizerDescription, "preferences.advanced.equalizerDescription") \
    X(advancedPlayback, "preferences.advanced.playback") \
    X(advancedPlaybackDescription, "preferences.advanced.playbackDescription") \
    X(advancedMaster, "preferences.advanced.master") \
    X(advancedMasterDescription, "preferences.advanced.masterDescription") \
    X(advancedBass, "preferences.advanced.bass") \
    X(advancedMidrange, "preferences.advanced.midrange") \
    X(advancedTreble, "preferences.advanced.treble") \
    X(advancedManualAdjustment, "preferences.advanced.manualAdjustment") \
    X(advancedPreset, "preferences.advanced.preset") \
    X(advancedFadeInOut, "preferences.advanced.fadeInOut") \
    X(advancedResetToFlat, "preferences.advanced.resetToFlat") \
    X(advancedLufsDescription, "preferences.advanced.lufsDescription") \
    X(advancedDbUnit, "preferences.advanced.dbUnit") \
    X(advancedIdleTimerControl, "preferences.advanced.idleTimerControl") \
    X(advancedIdleTimerControlDescription, "preferences.advanced.idleTimerControlDescription") \
    X(advancedIdleTimerSystem, "preferences.advanced.idleTimer.system") \
    X(advancedIdleTimerWhilePlaying, "preferences.advanced.idleTimer.whilePlaying") \
    X(advancedIdleTimerWhileCharging, "preferences.advanced.idleTimer.whileCharging") \
    X(advancedAutoStop, "preferences.advanced.autoStop") \
    X(advancedAutoStopDescription, "preferences.advanced.autoStopDescription") \
    X(advancedAutoStopAfter, "preferences.advanced.autoStopAfter") \
    X(advancedBaseVolumeBoost, "preferences.advanced.baseVolumeBoost") \
    X(advancedBaseVolumeBoostDescription, "preferences.advanced.baseVolumeBoostDescription") \
    X(advancedBoostUnit, "preferences.advanced.boostUnit") \
    X(advancedDeviceAndUI, "preferences.advanced.deviceAndUI")
// clang-format on

enum class PreferencesStringKey {
// Turns an entry into an enumerator. `X(categoryAudio, "preferences.category.audio")` becomes
// `categoryAudio,` and the string is dropped. The definition has to stand before the expansion
// below, and the #undef after it frees the name, which the playlist key header defines as well; a
// source file can then include both headers in either order.
#define CORVANEL_KEY_CASE(name, key) name,
    // Enumerators get consecutive values in list order: windowTitle is 0, categoryGeneral 1 and
    // categoryAbout 11, since the three stage hints stand before it. Inserting an entry shifts
    // every value after it, so the number is no lasting identity for a text; the string is. The
    // order has no meaning beyond this, and groups need not be contiguous: lyricsCancel, for
    // instance, follows the learning entries. Being a scoped enum, it can have its own windowTitle
    // next to the one in PlaylistStringKey.
    CORVANEL_PREFERENCES_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

// Connects each enumerator to its string by position. It relies on the enum having no explicit
// values: giving a case a value of its own would make its number differ from its place in the
// table, and lookups by index would then return another text's key or run past the end. As a
// specialization it has to stay in the namespace of the primary template, which arrives through
// the included header, and after the enum it names.
template <>
struct RawValues<PreferencesStringKey> {
// Keeps the other half of the entry: `X(categoryAudio, "preferences.category.audio")` becomes
// `"preferences.category.audio",`. The strings are written out rather than derived from the case
// names, since the two do not always correspond word for word: generalLanguageAuto stands for
// "preferences.general.language.auto", with a dot inside what the name runs together. Renaming a
// case therefore leaves its key alone, and changing a key leaves the code that uses the case
// alone.
#define CORVANEL_KEY_NAME(name, key) key,
    // The array takes its length from the list, so it has one string per enumerator. Its elements
    // are pointers to string literals, which live as long as the program, so a pointer taken from
    // the table never dangles. A static constexpr member is implicitly inline, so many source
    // files can include the header without duplicate definitions. The keys are flat strings, not a
    // tree: "preferences.general.language" is a key itself and also the beginning of
    // "preferences.general.language.auto".
    static constexpr std::array names{CORVANEL_PREFERENCES_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

// Declares a property of the whole enum, fixed at compile time. There is no setting per key, so a
// single text that differs from the rest cannot be marked here.
template <>
struct LocalizationKeyTraits<PreferencesStringKey> {
    // The opposite of the playlist keys, whose trait is true. Before adding a preferences text
    // with a placeholder such as "%d", look at this value first, because it speaks for every key
    // in the list, including the new one.
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
