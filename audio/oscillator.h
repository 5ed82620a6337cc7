// The test oscillator: a sine of adjustable frequency and level, or a fixed
// 32-bit pattern, that the render plays instead of the file while it is on.
//
// Threads: the GUI thread sets the parameters, the render thread generates.
// The parameters are published under a sequence count (writers serialised by
// a mutex off the real-time path); the generator takes a whole, consistent
// set without locking and keeps its last one while an update is in
// progress. The recursion state (y1, y2) belongs to the generating thread
// alone: sOscOff only asks it to start again from zero state.
#ifndef SCULPT_AUDIO_OSCILLATOR_H
#define SCULPT_AUDIO_OSCILLATOR_H

#include "engine/dspTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class oscillatorMain {
 public:
  oscillatorMain();

  void setOscFS(double fs);
  void setOscFreq(double f);
  void setOscLevel(double dB);  // level = 10^(dB / 20)
  void setOscPrams();           // recomputes the coefficients
  void setWaveType(int type);   // 0 sine, 1 fixed pattern
  void setFixedPattern(uint32_t pattern);

  void sOscOn();   // adds the start impulse; the state stays
  void sOscOff();  // off; the next generation starts from zero state
  bool getOscStatus() const { return oscOn.load(std::memory_order_acquire); }

  // Writes n >= 1 stereo samples (both lanes equal). Real-time safe.
  void generateSineWave(double2* out, int n);

  // The values as last set (GUI side) and as the generator uses them.
  double getFs() const { return fs.load(std::memory_order_relaxed); }
  double getFreq() const { return freq.load(std::memory_order_relaxed); }
  double getLevel() const { return level.load(std::memory_order_relaxed); }
  int getWaveType() const { return waveType.load(std::memory_order_relaxed); }
  uint32_t getFixedPattern() const { return fixedPattern.load(std::memory_order_relaxed); }

 private:
  struct tCoefs {
    double twoCos = 0.0;  // 2 cos w
    double sinW = 0.0;    // sin w
    double level = 0.0;
  };
  void publish();  // writer mutex held
  bool readCoefs(tCoefs* c) const;

  // Published set (seq odd while a writer updates it).
  std::atomic<unsigned> mSeq{0};
  std::atomic<double> twoCos{0.0};
  std::atomic<double> sinW{0.0};
  std::atomic<double> levelPub{0.0};

  // Generator state (generating thread only).
  double2 y1{0.0, 0.0};
  double2 y2{0.0, 0.0};
  tCoefs mUsed;

  std::atomic<double> fs{44100.0};
  std::atomic<double> level{0.0};
  std::atomic<double> freq{1000.0};
  std::atomic<bool> kick{false};  // add the start impulse at the next sample
  std::atomic<bool> oscOn{false};
  std::atomic<bool> mResetReq{false};
  std::atomic<int> waveType{0};
  std::atomic<uint32_t> fixedPattern{0};
  std::mutex mWriter;
};

extern oscillatorMain COscClass;

#endif
