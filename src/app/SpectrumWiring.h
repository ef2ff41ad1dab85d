#pragma once

namespace corvanel {

class PlayerManager;
class SpectrumAnalyzer;

// The shared spectrum analyzer hears the shared player: made on first use on
// its audio engine, its tap then follows the backend that plays.
void wireSpectrumAnalyzer();

// Moves the analyzer's tap to what `player` plays through at every change of
// its state: the audio engine, or the media player of videos and radio;
// nothing for podcast streams. Both outlive the connection's use.
void followActiveBackend(SpectrumAnalyzer& analyzer, PlayerManager& player);

}  // namespace corvanel
