// The audio engine's free functions: set-up, play position, meters, the
// device watchdog, the input monitor and the record blocks. The main window
// (mostly from its 45 ms tick), the recorder and the views call them while
// the render and the producer run; every value behind them is atomic.
#ifndef SCULPT_AUDIO_AUDIOENGINE_H
#define SCULPT_AUDIO_AUDIOENGINE_H

#include "engine/dspTypes.h"

struct tPEQ;

// The mixer record the main window owns. The render reads only trackCount
// (atomically, __atomic_load_n on the field); the main window and the mixer
// window write it with __atomic_store_n while audio runs.
constexpr int kMixMaxTracks = 8;
struct tMixTrackParam {
  double gainLL = 1.0, gainLR = 0.0, gainRL = 0.0, gainRR = 1.0;
  double volume = 0.0;  // dB
  double pan = 0.0;     // -100 .. 100
  int channels = 2;
};
struct tMixParam {
  unsigned int trackCount = 0;
  tMixTrackParam track[kMixMaxTracks];
};

// Where the meters tap the signal: before or after the volume.
enum eMeteringPoint : int { kMeterBeforeVolume = 0, kMeterAfterVolume = 1 };

// Kept for the device choice of earlier driver models; not read.
typedef int tDriverComboBox;

// ---- engine set-up -----------------------------------------------------------
// Clears the render's gates, the producer registry and the ring tables.
void initAudioIoParameters();
// Loads the render's own library entry points (meter filter design, meter
// FIR, spectrum set-up) through the library locator; false when missing
// (the meter filters are then skipped).
bool initAudioIO_parameters();
void setAudioIoThreadId(int index);      // registry index of the played producer (-1 none)
void setPEQClassToDSP(tPEQ** perTrack);  // table of per-track EQ records
void gAudioThread_setMixParam(tMixParam* mix);
void setMasterVolDsp(double dB);  // dB <= -100 silences
void setDsdPureOrNot(bool allowed);
void setAudioIODriver(tDriverComboBox);       // does nothing
void gAudioThread_clearTrackInfo(int track);  // forgets that track's ring
int getDsmStatus(int lane);                   // the modulator's pureActive[lane]

// Prepares the render for an output rate: fade smoother, fade handshakes,
// meter filters, DSD state, and the render's buffers (allocated here, once,
// for the largest buffer; never on the render thread). Call it only while
// the device is stopped.
void initDsdParameters(int rate);

// ---- play position and device counters ------------------------------------------
unsigned long long getPlayingSample();
long long gAudioThread_getCurrentOutSampleCount();
int gAudioThread_getAudioBufferFrameSize();

// ---- meters ---------------------------------------------------------------------
// The held output peak (left, right), lane 0 in both when the registered
// producer's file is mono; asks the render to restart the hold. (0, 0)
// before any playback.
double2 getPeakHoldAudio();
void gAudioThread_clearPeakAudio();
void gAudioThread_getMoniPeak(double2* positive, double2* negative);
// The spectrum array of channel 1 (else 0) and its length (always 0: the
// analysis is never switched on).
double* getPlayingFftAnalyzing(int channel, int* length);

// ---- watchdog ---------------------------------------------------------------------
void setWDT(int ms);
// True (expired) when less than ms is left (unchanged); otherwise counts down.
bool downCountWDT(int ms);

// ---- input monitor ---------------------------------------------------------------
void gAudioThread_setMonitorStatus(bool on);
void gAudioThread_setInputMonitorChannel(unsigned);  // does nothing

// ---- record blocks ---------------------------------------------------------------
constexpr int kRecBlocks = 256;
void gAudioThread_setMonitorBuffer(int track, int block, double2* p);
double2** getRecBuffer(int track);
void initRecordableBlocks(int track);
int tellRecordableBlocks(int track);
void subRecordableBlocks(int track, int n);
int tellCurrentCaptureBlockNumber(int track);
int getSamplesPerBlock();  // always 0
// Capture side: n more blocks are ready; the capture moves on to the next
// block (255 wraps to 0).
void addRecordableBlocks(int track, int n);
void advanceCaptureBlockNumber(int track);

// ---- play status polls (producer side, see audioThread.h) -------------------------
int checkPlayStatus();      // sleeps 30 ms, then 0 while data is still to play, else -1
int checkPlayStatusImmd();  // the same without the sleep
void reqDspPlay(int status);
void check_thread_stopRequest();

#endif
