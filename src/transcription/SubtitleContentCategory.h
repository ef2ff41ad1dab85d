#pragma once

namespace corvanel {

// Whether a track gets lyrics, transcription or neither.
enum class SubtitleContentCategory {
    none = 0,               // videos, instrumental genres, remote spoken material
    music = 1,              // songs
    localAudio = 2,         // other local audio files
    listeningPractice = 3,  // local practice audio, transcribed podcast episodes
    localPodcast = 4,       // local podcast episodes without transcription
};

}  // namespace corvanel
