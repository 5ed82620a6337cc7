#pragma once
// One parametric EQ band (a biquad on stereo pairs: peaking or low shelf)
// and the four-band EQ record of a track.
//
// Threads: one thread edits a band (setupParam / reCalcCoef / initParam)
// while another filters with it (procEq). The five coefficients are
// published under a sequence count kept in the block's spare pair, so a
// filtering call always uses one whole coefficient set: the newest complete
// one, or the one it used before while an edit is in progress. Only one
// thread may edit a given band at a time.
#include "engine/dspTypes.h"

enum tEqType : int32_t {
  eqTypePeaking = 0,
  eqTypeShelf = 1,  // low shelf; every value other than 1 is a peaking band
};

// Layout of the coefficient block (pairs of doubles, 16-byte aligned):
// c0..c4 (both lanes equal), then the states x1, x2, y1, y2 (one channel per
// lane); pair 9 holds the publication count.
constexpr int kPeqCoefPairs = 5;
constexpr int kPeqBlockPairs = 10;
constexpr int kPeqBlockBytes = kPeqBlockPairs * 16;  // 160
// The highest design frequency relative to the rate: a band is designed at
// no more than this fraction of fs, so its poles stay inside the unit circle.
constexpr double kPeqMaxFreqRatio = 0.49;

class peakEq {
 public:
  peakEq();
  ~peakEq();
  peakEq(const peakEq&) = delete;
  peakEq& operator=(const peakEq&) = delete;

  // Zeroes the four filter states; coefficients and parameters stay.
  void initParam();
  // Stores gainDB, freqHz and q (not bandOn, not eqType) and computes the
  // coefficients of a band of `type` for rate fs.
  void setupParam(double gainDB, double freqHz, double q, double fs, tEqType type);
  // setupParam with the stored parameters and eqType at a new rate.
  void reCalcCoef(double fs);
  // Magnitude response in dB at freq from the current coefficients; ignores
  // bandOn.
  double calcDBatFreq(double fs, double freq) const;
  // Filters exactly `count` frames from src into dst (dst may equal src),
  // with the band's running state. Real-time safe: no allocation, no lock.
  void procEq(double2* dst, const double2* src, int count);

  // Reads the newest whole coefficient set (c0..c4), waiting out an edit in
  // progress (not for the real-time side); false when there is no block.
  bool readCoefs(double c[kPeqCoefPairs]) const;

  // Members (both names of each are the same storage).
  union {
    bool bandOn;
    bool on;
  };
  union {
    double gainDB;
    double gain;
  };
  union {
    double freqHz;
    double freq;
  };
  union {
    double qFactor;
    double q;
  };
  union {
    tEqType eqType;
    tEqType type;
  };
  union {
    double2* coefBlock;
    double2* coef;
  };  // null when allocation failed

 private:
  void publish(const double c[kPeqCoefPairs]);
  bool tryReadCoefs(double c[kPeqCoefPairs]) const;
};

struct tPEQ {
  peakEq band[4];  // index 0 = EQ4 .. 3 = EQ1
  union {
    double totalGainDB;
    double totalGainDb;
  };
  union {
    double totalGainLinear;
    double totalGainLin;
  };  // applied after the bands
  union {
    bool* pEnable;
    bool* masterEnable;
  };  // the master EQ switch
  tPEQ() : totalGainDB(0.0), totalGainLinear(1.0), pEnable(nullptr) {}
};

// Applies a track's EQ to a block in place: nothing unless *pEnable is true;
// then band[3], band[2], band[1], band[0] (each when on), then every frame
// times totalGainLinear. A null record or switch pointer does nothing.
void peqApply(tPEQ* peq, double2* buf, int count);

// Coefficients c0..c4 of a band (c0 = -a1/a0, c1 = -a2/a0, c2 = b0/a0,
// c3 = b1/a0, c4 = b2/a0) designed at min(freqHz, 0.49 fs).
void peqDesign(double c[kPeqCoefPairs], double gainDB, double freqHz, double q, double fs,
               tEqType type);
