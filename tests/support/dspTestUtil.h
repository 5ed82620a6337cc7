#pragma once
// Helpers of the DSP kernel tests: signal generation, tone measurement and
// the numpy/scipy scripts under tests/py.
#include <cmath>
#include <string>
#include <vector>

#include "engine/dspTypes.h"

namespace dspt {

using Frames = std::vector<double2>;

// Runs a script of tests/py with /usr/bin/python3 and the given arguments
// (already shell-quoted where needed); returns the exit status, stdout in *out.
int runPyIn(const std::string& sourceDir, const std::string& script, const std::string& args,
            std::string* out);
#ifdef SOURCE_DIR
inline int runPy(const std::string& script, const std::string& args, std::string* out) {
  return runPyIn(SOURCE_DIR, script, args, out);
}
#endif
// Numbers printed by a script, whitespace separated.
std::vector<double> parseNumbers(const std::string& text);

// Raw little-endian binary files shared with the scripts.
bool writeBytes(const std::string& path, const void* data, size_t bytes);
bool writeDoubles(const std::string& path, const std::vector<double>& v);
std::vector<double> readDoubles(const std::string& path);

// A stereo sine: amplitude a, frequency f at rate fs, n frames; the right
// lane gets amplitude aRight (default: same as left).
Frames sine(double a, double f, double fs, size_t n, double aRight = -1.0);

// Amplitude of the component at f in x[start .. start+len) of one lane
// (least-squares fit of a sine and a cosine).
double toneAmplitude(const Frames& x, int lane, double f, double fs, size_t start, size_t len);

inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace dspt

namespace dspt {
// A one-bit stream (MSB-first bytes, one channel) of x by a plain
// second-order delta-sigma loop; |x| below about 0.6 keeps it stable.
std::vector<unsigned char> dsdSecondOrder(const std::vector<double>& x);
}  // namespace dspt
