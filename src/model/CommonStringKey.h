/*
 * Declares the shared interface words in one macro list, from which both the enum and the array of
 * key texts are generated. The common order ties them together: the enumerator with value n has
 * its text at names[n]. songCountKey sits on top of this and picks among the four song count
 * entries by number.
 */
#pragma once

#include "model/CountForm.h"
#include "model/LocalizationKey.h"

namespace corvanel {

// Words shared by many screens: buttons, play modes, study actions, counts.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_COMMON_STRING_KEYS(X) \
    X(ok, "common.ok") \
    X(done, "common.done") \
    X(cancel, "common.cancel") \
    X(close, "common.close") \
    X(deleteButton, "common.delete") \
    X(create, "common.create") \
    X(clear, "common.clear") \
    X(save, "common.save") \
    X(allow, "common.allow") \
    X(rename, "common.rename") \
    X(remove, "common.remove") \
    X(restore, "common.restore") \
    X(refresh, "common.refresh") \
    X(copy, "common.copy") \
    X(copyExplanation, "common.copyExplanation") \
    X(copyOriginal, "common.copyOriginal") \
    X(andWord, "common.and") \
    X(orWord, "common.or") \
    X(originalText, "common.originalText") \
    X(unknown, "common.unknown") \
    X(loading, "common.loading") \
    X(actions, "common.actions") \
    X(comingSoon, "common.comingSoon") \
    X(settings, "common.settings") \
    X(language, "common.language") \
    X(appearance, "common.appearance") \
    X(advanced, "common.advanced") \
    X(about, "common.about") \
    X(version, "common.version") \
    X(library, "common.library") \
    X(device, "common.device") \
    X(search, "common.search") \
    X(radioAndTV, "common.radioAndTV") \
    X(myPlaylists, "common.myPlaylists") \
    X(learning, "common.learning") \
    X(play, "common.play") \
    X(shuffle, "common.shuffle") \
    X(playModeSequential, "common.playMode.sequential") \
    X(playModeRepeatOne, "common.playMode.repeatOne") \
    X(playModeRepeatAll, "common.playMode.repeatAll") \
    X(playModeShuffle, "common.playMode.shuffle") \
    X(playModeSingle, "common.playMode.single") \
    X(importFiles, "common.importFiles") \
    X(importFromURL, "common.importFromURL") \
    X(subscribePodcast, "common.subscribePodcast") \
    X(paste, "common.paste") \
    X(podcasts, "common.podcasts") \
    X(importFolder, "common.importFolder") \
    X(explain, "common.explain") \
    X(transcribe, "common.transcribe") \
    X(retranscribe, "common.retranscribe") \
    X(translation, "common.translation") \
    X(lyrics, "common.lyrics") \
    X(transcript, "common.transcript") \
    X(abLoop, "common.abLoop") \
    X(explainThisLine, "common.explainThisLine") \
    X(explainSelection, "common.explainSelection") \
    X(playFromSentence, "common.playFromSentence") \
    X(repeatSentence, "common.repeatSentence") \
    X(sentenceLoop, "common.sentenceLoop") \
    X(setLoopStart, "common.setLoopStart") \
    X(setLoopEnd, "common.setLoopEnd") \
    X(chooseLoopEnd, "common.chooseLoopEnd") \
    X(stopSegmentLoop, "common.stopSegmentLoop") \
    X(continueButton, "common.continue") \
    X(openSettings, "common.openSettings") \
    X(error, "common.error") \
    X(playing, "common.playing") \
    X(paused, "common.paused") \
    X(songs, "common.songs") \
    X(songCount, "common.songCount") \
    X(songCountOne, "common.songCount.one") \
    X(songCountTwo, "common.songCount.two") \
    X(songCountFew, "common.songCount.few")
// clang-format on

enum class CommonStringKey {
// Names need not equal the last part of their key. `delete`, `continue`, `and` and `or` are
// reserved in C++, hence deleteButton, continueButton, andWord and orWord, and the dots in keys
// such as "common.playMode.shuffle" cannot stand in an identifier. An entry inserted in the middle
// shifts the values of all later ones, so the key text is the lasting identity, not the number.
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_COMMON_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<CommonStringKey> {
// Expands the same list again, now keeping the text: deleteButton is the fifth entry, so its value
// is 4 and names[4] is "common.delete". The element type and the size are deduced from the list.
// The macro is undefined afterwards so that its name is free for the next key header, as
// AccessibilityStringKey.h uses it too.
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_COMMON_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<CommonStringKey> {
    // Applies to the whole enum; AccessibilityStringKey sets the same flag to true.
    static constexpr bool takesArguments = false;
};

// The song count's text for `count` songs, by the count's form; the chosen
// text's "%d" is the count.
constexpr CommonStringKey songCountKey(long long count) {
    // All four candidates have the same type, so a swapped pair would compile and show the wrong
    // form. The special forms go first, in the order one, two, few, and the general songCount goes
    // last.
    return keyForCount(count, CommonStringKey::songCountOne, CommonStringKey::songCountTwo,
                       CommonStringKey::songCountFew, CommonStringKey::songCount);
}

}  // namespace corvanel
