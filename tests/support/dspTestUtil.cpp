/*
 * Runs Python helper scripts, exchanges doubles with files and text, and makes and measures test
 * tones. The file functions use raw doubles in native byte order, so readDoubles gets back exactly
 * what writeDoubles stored. toneAmplitude recovers the level of a sine at a known frequency, and
 * dsdSecondOrder turns samples into one-bit data.
 */
#include "tests/support/dspTestUtil.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/testEnv.h"

namespace dspt {

int runPyIn(const std::string& sourceDir, const std::string& script, const std::string& args,
            std::string* out) {
  // args joins the command unquoted, so it can hold several arguments and the caller quotes them.
  std::string cmd = std::string(tb::python()) + " " +
                    tb::shellQuote(sourceDir + "/tests/py/" + script) + " " + args;
  return tb::run(cmd, out);
}

std::vector<double> parseNumbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream is(text);
  std::string tok;
  while (is >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
  // A word that is no number becomes 0 and keeps its place: "3 ok 1.5" gives 3, 0, 1.5.
  return v;
}

bool writeBytes(const std::string& path, const void* data, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, bytes, f) == bytes;
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // of buffered data.
  return std::fclose(f) == 0 && ok;
}

bool writeDoubles(const std::string& path, const std::vector<double>& v) {
  return writeBytes(path, v.data(), v.size() * sizeof(double));
}

std::vector<double> readDoubles(const std::string& path) {
  std::vector<double> v;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return v;
  double d;
  while (std::fread(&d, sizeof d, 1, f) == 1) v.push_back(d);
  std::fclose(f);
  return v;
}

Frames sine(double a, double f, double fs, size_t n, double aRight) {
  if (aRight < 0) aRight = a;
  Frames x(n);
  for (size_t i = 0; i < n; ++i) {
    double s = std::sin(2.0 * M_PI * f * double(i) / fs);
    x[i].left = a * s;
    x[i].right = aRight * s;
  }
  return x;
}

double toneAmplitude(const Frames& x, int lane, double f, double fs, size_t start, size_t len) {
  // Normal equations of y ~ p sin + q cos.
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = start; i < start + len && i < x.size(); ++i) {
    double w = 2.0 * M_PI * f * double(i) / fs;
    double s = std::sin(w), c = std::cos(w);
    double y = lane ? x[i].right : x[i].left;
    ss += s * s;
    cc += c * c;
    sc += s * c;
    ys += y * s;
    yc += y * c;
  }
  // Solving with the cross term sc allows windows of partial periods. f must lie between 0 and fs
  // / 2, or det comes close to 0.
  double det = ss * cc - sc * sc;
  double p = (ys * cc - yc * sc) / det;
  double q = (yc * ss - ys * sc) / det;
  return std::sqrt(p * p + q * q);
}

}  // namespace dspt

namespace dspt {
std::vector<unsigned char> dsdSecondOrder(const std::vector<double>& x) {
  std::vector<unsigned char> out((x.size() + 7) / 8, 0);
  // Starting from y = 1, zero input repeats the bits 0011, giving 0x33. Unused low bits of the
  // last byte stay 0.
  double u1 = 0, u2 = 0, y = 1.0;
  for (size_t i = 0; i < x.size(); ++i) {
    u1 += x[i] - y;
    u2 += u1 - y;
    y = u2 >= 0 ? 1.0 : -1.0;
    if (y > 0) out[i / 8] |= uint8_t(0x80 >> (i % 8));
  }
  return out;
}
}  // namespace dspt
