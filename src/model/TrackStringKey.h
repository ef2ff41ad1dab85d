/*
 * Generates an enum of text keys and the matching array of key strings from one macro list. Both
 * expand that list in the same order, so an enumerator's value is also the index of its string. A
 * new key therefore takes a single X entry, and the two cannot drift apart.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// Track menus, the information sheet and the metadata editor.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_TRACK_STRING_KEYS(X) \
    X(addToFavorites, "track.addToFavorites") \
    X(removeFromFavorites, "track.removeFromFavorites") \
    X(unknownTitle, "track.unknown.title") \
    X(unknownArtist, "track.unknown.artist") \
    X(tooltipFileDeleted, "track.tooltip.fileDeleted") \
    X(infoMenu, "track.info.menu") \
    X(infoNavTitle, "track.info.navTitle") \
    X(infoSectionStream, "track.info.section.stream") \
    X(infoSectionPlayback, "track.info.section.playback") \
    X(editMenu, "track.edit.menu") \
    X(editNavTitle, "track.edit.navTitle") \
    X(editSectionMetadata, "track.edit.section.metadata") \
    X(editSectionArtwork, "track.edit.section.artwork") \
    X(editSectionFileInfo, "track.edit.section.fileInfo") \
    X(editFieldTitle, "track.edit.field.title") \
    X(editFieldArtist, "track.edit.field.artist") \
    X(editFieldAlbum, "track.edit.field.album") \
    X(editFieldGenre, "track.edit.field.genre") \
    X(editFieldYear, "track.edit.field.year") \
    X(editFieldYearPlaceholder, "track.edit.field.yearPlaceholder") \
    X(editArtworkChoose, "track.edit.artwork.choose") \
    X(editArtworkChange, "track.edit.artwork.change") \
    X(editArtworkRemove, "track.edit.artwork.remove") \
    X(editArtworkLoadFailed, "track.edit.artwork.loadFailed") \
    X(editInfoFileName, "track.edit.info.fileName") \
    X(editInfoFormat, "track.edit.info.format") \
    X(editInfoDuration, "track.edit.info.duration") \
    X(editInfoPlayCount, "track.edit.info.playCount") \
    X(editDeletePermanently, "track.edit.deletePermanently") \
    X(editDeletePermanentlyConfirmTitle, "track.edit.deletePermanently.confirmTitle") \
    X(editDeletePermanentlyConfirmMessage, "track.edit.deletePermanently.confirmMessage") \
    X(editDeletePermanentlyConfirmMessageKeepsFile, "track.edit.deletePermanently.confirmMessageKeepsFile")
// clang-format on

enum class TrackStringKey {
// Keeps the enumerator and drops the string. The first entry gets value 0 and later ones count up
// from there, so reordering the list changes the numeric values.
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_TRACK_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

// Holds each key's string at the position of its enumerator: addToFavorites is 0 and names[0] is
// "track.addToFavorites".
template <>
struct RawValues<TrackStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    // The array's length is deduced from the list, so no count needs updating. The comma after the
    // last entry is allowed in a braced list.
    static constexpr std::array names{CORVANEL_TRACK_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

// The flag covers the enum as a whole, not single keys.
template <>
struct LocalizationKeyTraits<TrackStringKey> {
    static constexpr bool takesArguments = true;
};

}  // namespace corvanel
