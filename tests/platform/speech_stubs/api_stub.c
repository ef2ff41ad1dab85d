/* Stands in for the speech runtime's C library in the loading tests: every
   symbol the player binds, a version of STUB_VERSION, and one symbol left
   out when STUB_LEAVE_OUT is defined. */
#include <stddef.h>
#define NOTHING(name) void* name(void) { return NULL; }
const char* SherpaOnnxGetVersionStr(void) { return STUB_VERSION; }
NOTHING(SherpaOnnxCreateOfflineRecognizer)
NOTHING(SherpaOnnxDestroyOfflineRecognizer)
NOTHING(SherpaOnnxCreateOfflineStream)
NOTHING(SherpaOnnxDestroyOfflineStream)
NOTHING(SherpaOnnxAcceptWaveformOffline)
NOTHING(SherpaOnnxDecodeOfflineStream)
NOTHING(SherpaOnnxGetOfflineStreamResultAsJson)
NOTHING(SherpaOnnxDestroyOfflineStreamResultJson)
NOTHING(SherpaOnnxCreateVoiceActivityDetector)
NOTHING(SherpaOnnxDestroyVoiceActivityDetector)
NOTHING(SherpaOnnxVoiceActivityDetectorAcceptWaveform)
NOTHING(SherpaOnnxVoiceActivityDetectorEmpty)
NOTHING(SherpaOnnxVoiceActivityDetectorPop)
NOTHING(SherpaOnnxVoiceActivityDetectorFront)
NOTHING(SherpaOnnxDestroySpeechSegment)
NOTHING(SherpaOnnxVoiceActivityDetectorReset)
#ifndef STUB_LEAVE_OUT
NOTHING(SherpaOnnxVoiceActivityDetectorFlush)
#endif
