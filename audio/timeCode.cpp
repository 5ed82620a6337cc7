#include "audio/timeCode.h"

namespace {

using u64 = unsigned long long;

// Frames per 10 minutes of drop-frame time code, and of its first minute
// and of each of the nine others.
constexpr u64 kDropTenMinutes = 17982;
constexpr u64 kDropFirstMinute = 1800;
constexpr u64 kDropMinute = 1798;

// Fraction divisor of the decimal types; values above 9 behave as 7.
u64 fractionUnits(int type) {
  switch (type) {
    case eTcThousandths:
      return 1000;
    case eTcTenThousandths:
      return 10000;
    default:
      return 100;
  }
}

u64 ceilDiv(u64 a, u64 b) { return a / b + (a % b != 0); }

bool isDecimal(int type) { return type < 0 || type > eTc30NonDrop; }

}  // namespace

void gTc_convSampleToTimeCode(unsigned long long pos, int fs, tTcFrameType type, tTimeCode* tc) {
  if (!tc) return;
  tc->hours = tc->minutes = tc->seconds = tc->frames = 0;
  if (fs <= 0) return;  // no rate, no time
  const u64 rate = u64(fs);
  const int t = int(type);
  uint32_t s = 0;

  if (isDecimal(t)) {
    const u64 units = fractionUnits(t);
    s = uint32_t(pos / rate);
    tc->frames = uint32_t((pos % rate) * units / rate);
  } else {
    u64 f = 0;
    u64 perSecond = 30;
    switch (t) {
      case eTc23_976:
        f = pos * 24000 / (rate * 1001);
        perSecond = 24;
        break;
      case eTc24:
        f = pos * 24 / rate;
        perSecond = 24;
        break;
      case eTc25:
        f = pos * 25 / rate;
        perSecond = 25;
        break;
      case eTc29_97Drop:
      case eTc29_97NonDrop:
        f = pos * 30000 / (rate * 1001);
        break;
      default:
        f = pos * 30 / rate;
        break;  // 30 drop and non-drop
    }
    if (t == eTc29_97Drop || t == eTc30Drop) {
      // Frame labels 0 and 1 are skipped at the start of every minute
      // except each tenth.
      const u64 d = f / kDropTenMinutes;
      const u64 m = f % kDropTenMinutes;
      const u64 skipped = m < kDropFirstMinute ? 0 : 2 + 2 * ((m - kDropFirstMinute) / kDropMinute);
      f += 18 * d + skipped;
    }
    tc->frames = uint32_t(f % perSecond);
    s = uint32_t(f / perSecond);
  }
  tc->seconds = s % 60;
  tc->minutes = (s / 60) % 60;
  tc->hours = (s / 3600) % 24;
}

void gTc_convTimeCodeToSample(tTimeCode* tc, unsigned long long* pos, int fs, tTcFrameType type) {
  if (!pos) return;
  *pos = 0;
  if (!tc || fs <= 0) return;
  const u64 rate = u64(fs);
  const int t = int(type);
  const u64 h = 3600ull * tc->hours + 60ull * tc->minutes + tc->seconds;
  const u64 fr = tc->frames;
  const u64 dropped = 18ull * (6ull * tc->hours + tc->minutes / 10) + 2ull * (tc->minutes % 10);

  // Each result is the first sample of the frame (rounded up), so that the
  // time code of that sample is the one given.
  switch (t) {
    case eTc23_976:
      *pos = ceilDiv(rate * (24 * h + fr) * 1001, 24000);
      break;
    case eTc24:
      *pos = h * rate + ceilDiv(rate * fr, 24);
      break;
    case eTc25:
      *pos = h * rate + ceilDiv(rate * fr, 25);
      break;
    case eTc29_97Drop:
      *pos = ceilDiv(rate * (30 * h + fr - dropped) * 1001, 30000);
      break;
    case eTc29_97NonDrop:
      *pos = ceilDiv(rate * (30 * h + fr) * 1001, 30000);
      break;
    case eTc30Drop:
      *pos = ceilDiv(rate * (30 * h + fr - dropped), 30);
      break;
    case eTc30NonDrop:
      *pos = h * rate + ceilDiv(rate * fr, 30);
      break;
    default:
      *pos = h * rate + ceilDiv(rate * fr, fractionUnits(t));
      break;
  }
}
