/*
 * Finds the ALSA playback devices, registers them with the hardware layer and plays through them.
 * A rescan lists the PCMs, probes the new ones and turns each result into a device; that probe
 * result then stays fixed and decides which formats are accepted and how the PCM is configured.
 * Starting a device opens the PCM and launches a thread that pulls one period at a time from the
 * base class and writes it out. The thread uses the PCM handle without a lock, so it must be
 * joined before the handle is closed.
 */
#include "platform/alsaBackend.h"

#include "platform/halBackends.h"
#include "platform/halDevice.h"
#include "platform/sampleConvert.h"
#include "platform/threadPriority.h"

#include <alsa/asoundlib.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

const char* const kAlsaDefaultDeviceName = "Default Output";

// Both layouts write frames x channels x 2 bytes, so out must hold that many: 4 stereo frames give
// 16 bytes either way.
size_t alsa_packNativeDsd(const uint8_t* words, uint32_t frames, uint32_t channels,
                          int wordsPerSample, uint8_t* out) {
  size_t n = 0;
  if (wordsPerSample == 1) {
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < channels; ++c) {
        // The words are little-endian, so the top half is read backwards: 0xAABB0000 lies in
        // memory as 00 00 BB AA and goes out as AA BB.
        const uint8_t* w = words + (size_t(f) * channels + c) * 4;
        out[n++] = w[3];
        out[n++] = w[2];
      }
  } else {
    // Frames are taken in pairs; an odd last frame is left out.
    for (uint32_t f = 0; f + 1 < frames; f += 2)
      for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t* a = words + (size_t(f) * channels + c) * 4;
        const uint8_t* b = words + (size_t(f + 1) * channels + c) * 4;
        out[n++] = a[3];
        out[n++] = a[2];
        out[n++] = b[3];
        out[n++] = b[2];
      }
  }
  return n;
}

namespace {

// Each rate is tested on its own, so a PCM with a continuous range is still listed with discrete
// rates from this table.
const unsigned kProbeRates[] = {44100,  48000,  88200,  96000,  176400, 192000,
                                352800, 384000, 705600, 768000, 1411200};

uint64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// The 24-bit formats are the packed three-byte ones. Other widths give UNKNOWN, which ALSA refuses
// when the format is set.
snd_pcm_format_t pcmFormat(uint32_t bits, bool bigEndian) {
  switch (bits) {
    case 16:
      return bigEndian ? SND_PCM_FORMAT_S16_BE : SND_PCM_FORMAT_S16_LE;
    case 24:
      return bigEndian ? SND_PCM_FORMAT_S24_3BE : SND_PCM_FORMAT_S24_3LE;
    case 32:
      return bigEndian ? SND_PCM_FORMAT_S32_BE : SND_PCM_FORMAT_S32_LE;
    default:
      return SND_PCM_FORMAT_UNKNOWN;
  }
}

// What one PCM accepts, as found by probe. Rates are nominal ones even where ALSA runs DSD at half
// of them.
struct tProbe {
  uint32_t channels = 2;
  std::vector<tHalRateRange> rates;
  std::vector<uint32_t> bits;
  int dsdWords = 0;                // 1: DSD_U16_BE, 2: DSD_U32_BE, 0: none
  std::vector<unsigned> dsdRates;  // nominal rates (DSD rate / 16) with DSD
  tHalRange frames{64, 16384};
};

// Opens the PCM briefly and reads what it accepts. False when it cannot be opened.
bool probe(const std::string& name, bool fixedStereo, tProbe* p) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so a PCM in use elsewhere fails at once instead of holding up the rescan.
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_malloc(&hw);
  bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0;
  if (ok) {
    unsigned cmin = 0, cmax = 0;
    snd_pcm_hw_params_get_channels_min(hw, &cmin);
    snd_pcm_hw_params_get_channels_max(hw, &cmax);
    // Stereo is preferred. Otherwise the smallest channel count is taken, held within 1 to 64: a
    // device offering 8 to 10 channels is used with 8.
    if (fixedStereo || snd_pcm_hw_params_test_channels(pcm, hw, 2) == 0)
      p->channels = 2;
    else
      p->channels = std::min<unsigned>(std::max<unsigned>(cmin, 1), 64);
    // Fixing the channel count here makes the format, rate and period queries below hold for that
    // count.
    ok = snd_pcm_hw_params_set_channels(pcm, hw, p->channels) >= 0;
  }
  if (ok) {
    snd_pcm_hw_params_t* t = nullptr;
    snd_pcm_hw_params_malloc(&t);
    for (uint32_t bits : {16u, 24u, 32u}) {
      // Setting a format narrows the parameter set for good, so each trial works on a fresh copy
      // of hw.
      snd_pcm_hw_params_copy(t, hw);
      if (snd_pcm_hw_params_set_format(pcm, t, pcmFormat(bits, false)) >= 0)
        p->bits.push_back(bits);
    }
    // One accepting width is enough to list a rate. A particular pair of rate and width can
    // therefore still be refused when engineStart configures it.
    for (unsigned r : kProbeRates) {
      bool any = false;
      for (uint32_t bits : p->bits) {
        snd_pcm_hw_params_copy(t, hw);
        snd_pcm_hw_params_set_format(pcm, t, pcmFormat(bits, false));
        if (snd_pcm_hw_params_test_rate(pcm, t, r, 0) == 0) any = true;
      }
      if (any) p->rates.push_back(tHalRateRange{double(r), double(r)});
    }
    const struct {
      snd_pcm_format_t fmt;
      int words;
    } dsd[] = {{SND_PCM_FORMAT_DSD_U16_BE, 1}, {SND_PCM_FORMAT_DSD_U32_BE, 2}};
    for (const auto& d : dsd) {
      snd_pcm_hw_params_copy(t, hw);
      // DSD_U32_BE is tried only when DSD_U16_BE yielded no rate.
      if (p->dsdWords || snd_pcm_hw_params_set_format(pcm, t, d.fmt) < 0) continue;
      // A U32 frame carries two 16-bit samples per channel, so ALSA is asked for half the nominal
      // rate: 176400 is tested as 88200.
      for (unsigned nominal : {176400u, 352800u, 705600u, 1411200u})
        if (snd_pcm_hw_params_test_rate(pcm, t, nominal / unsigned(d.words), 0) == 0)
          p->dsdRates.push_back(nominal);
      if (!p->dsdRates.empty()) p->dsdWords = d.words;
    }
    // DSD rates that no PCM format accepted are added, so that they can be selected as device
    // rates too.
    for (unsigned r : p->dsdRates) {
      bool listed = false;
      for (const tHalRateRange& rr : p->rates) listed = listed || rr.min == r;
      if (!listed) p->rates.push_back(tHalRateRange{double(r), double(r)});
    }
    snd_pcm_uframes_t pmin = 0, pmax = 0;
    int dir = 0;
    snd_pcm_hw_params_get_period_size_min(hw, &pmin, &dir);
    snd_pcm_hw_params_get_period_size_max(hw, &pmax, &dir);
    // Clamped before the cast, so a huge ALSA limit cannot be cut off by the narrowing: 16 to
    // 100000 frames becomes 32 to 16384.
    p->frames.min =
        uint32_t(std::min<snd_pcm_uframes_t>(std::max<snd_pcm_uframes_t>(pmin, 32), 16384));
    p->frames.max =
        uint32_t(std::min<snd_pcm_uframes_t>(std::max<snd_pcm_uframes_t>(pmax, 32), 16384));
    if (p->frames.max < p->frames.min) p->frames.max = p->frames.min;
    snd_pcm_hw_params_free(t);
  }
  snd_pcm_hw_params_free(hw);
  snd_pcm_close(pcm);
  // At least one PCM width is required, so a PCM that takes nothing but DSD is not listed.
  return ok && !p->bits.empty() && !p->rates.empty();
}

class alsaDevice : public halDevice {
 public:
  alsaDevice(const tHalDeviceSpec& s, const std::string& pcmName, bool exclusive, const tProbe& p)
      : halDevice(s), mPcmName(pcmName), mExclusive(exclusive), mProbe(p) {}

 protected:
  // Adds the DSD limits to the base class checks: the bits travel in 32-bit words, and the rate
  // must have passed the probe. A rate of 0 skips the rate check.
  tHalStatus acceptsPhysical(const tHalStreamFormat& f) const override {
    tHalStatus s = halDevice::acceptsPhysical(f);
    if (s != kHalOk) return s;
    if (f.formatId == kHalNativeDSD) {
      if (!mProbe.dsdWords || f.bitsPerChannel != 32) return kHalErrUnsupported;
      if (f.rate != 0 && std::find(mProbe.dsdRates.begin(), mProbe.dsdRates.end(),
                                   unsigned(f.rate)) == mProbe.dsdRates.end())
        return kHalErrUnsupported;
    }
    return kHalOk;
  }

  // On failure no PCM stays open and no thread runs. A failed open gives kHalErrDevice, a refused
  // configuration kHalErrUnsupported.
  tHalStatus engineStart() override {
    const tHalStreamFormat& f = enginePhysical();
    const bool dsd = f.formatId == kHalNativeDSD;
    snd_pcm_format_t fmt =
        dsd ? (mProbe.dsdWords == 2 ? SND_PCM_FORMAT_DSD_U32_BE : SND_PCM_FORMAT_DSD_U16_BE)
            : pcmFormat(f.bitsPerChannel, (f.flags & kHalFmtBigEndian) != 0);
    unsigned rate = unsigned(f.rate);
    if (dsd) rate /= unsigned(mProbe.dsdWords);
    // Opened in blocking mode, so that snd_pcm_writei waits for room and thereby paces the I/O
    // thread.
    if (snd_pcm_open(&mPcm, mPcmName.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      mPcm = nullptr;
      return kHalErrDevice;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_malloc(&hw);
    snd_pcm_uframes_t period = frameSize();
    if (dsd && mProbe.dsdWords == 2) period /= 2;
    snd_pcm_uframes_t buffer = period * 4;
    int dir = 0;
    // The rate must match exactly, while period and buffer may be adjusted; ALSA writes the sizes
    // it chose back into the variables used below.
    bool ok = snd_pcm_hw_params_any(mPcm, hw) >= 0 &&
              snd_pcm_hw_params_set_access(mPcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(mPcm, hw, fmt) >= 0 &&
              snd_pcm_hw_params_set_channels(mPcm, hw, spec.channels) >= 0 &&
              snd_pcm_hw_params_set_rate(mPcm, hw, rate, 0) >= 0 &&
              snd_pcm_hw_params_set_period_size_near(mPcm, hw, &period, &dir) >= 0 &&
              snd_pcm_hw_params_set_buffer_size_near(mPcm, hw, &buffer) >= 0 &&
              snd_pcm_hw_params(mPcm, hw) >= 0;
    snd_pcm_hw_params_free(hw);
    if (ok) {
      snd_pcm_sw_params_t* sw = nullptr;
      snd_pcm_sw_params_malloc(&sw);
      snd_pcm_sw_params_current(mPcm, sw);
      // Playback starts once all but one period is queued: with a period of 512 and a buffer of
      // 2048, at 1536 frames.
      snd_pcm_sw_params_set_start_threshold(mPcm, sw, buffer - period);
      snd_pcm_sw_params(mPcm, sw);
      snd_pcm_sw_params_free(sw);
    }
    if (!ok) {
      snd_pcm_close(mPcm);
      mPcm = nullptr;
      return kHalErrUnsupported;
    }
    // Back from ALSA frames to nominal ones, so a U32 period of 256 counts as 512. The count is
    // then made even because the packing works on pairs.
    uint32_t frames = uint32_t(period) * (dsd && mProbe.dsdWords == 2 ? 2 : 1);
    frames = std::min(std::max(frames, spec.frameRange.min), spec.frameRange.max);
    if (dsd && mProbe.dsdWords == 2) frames &= ~1u;
    noteFrameSize(frames);
    mFrames = frames;
    mDsd = dsd;
    // Sized for the largest allowed period, so the I/O thread never has to grow it. This and the
    // fields around it must be set before the thread starts, since it reads them without a lock.
    mDsdBuf.assign(size_t(spec.frameRange.max) * spec.channels * 2 + 8, 0);
    mStop.store(false);
    mThread = std::thread([this] { loop(); });
    return kHalOk;
  }

  // Joining first ends all use of mPcm by the thread and makes its mFailed readable here. Dropping
  // discards queued audio, whereas draining waits until it has played.
  void engineStop() override {
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
    if (mPcm) {
      if (mExclusive || mFailed)
        snd_pcm_drop(mPcm);
      else
        snd_pcm_drain(mPcm);  // hand the shared device (and plug-ins) what was written
      snd_pcm_close(mPcm);
      mPcm = nullptr;
    }
    mFailed = false;
  }

 private:
  void loop() {
    setIOThread(std::this_thread::get_id());
    plat_setCurrentThreadPriority(kThreadPriorityTimeCritical);
    const tHalStreamFormat& f = enginePhysical();
    const uint32_t sampleBytes = hal_physicalSampleBytes(f);
    while (!mStop.load(std::memory_order_relaxed)) {
      // A return of 0 ends the thread; otherwise it is the number of nominal frames to write.
      uint32_t frames = cycle(mFrames, nowNs());
      if (frames == 0) break;
      const uint8_t* p = physBuffer(0);
      snd_pcm_sframes_t left = frames;
      size_t frameBytes = size_t(spec.channels) * sampleBytes;
      if (mDsd) {
        alsa_packNativeDsd(p, frames, spec.channels, mProbe.dsdWords, mDsdBuf.data());
        p = mDsdBuf.data();
        // Stereo U32 takes 8 bytes per ALSA frame, so 512 nominal frames become 256 frames of 8
        // bytes, the 2048 bytes just packed.
        frameBytes = size_t(spec.channels) * 2 * size_t(mProbe.dsdWords);
        left = frames / snd_pcm_sframes_t(mProbe.dsdWords);
      }
      // A write may take only part of the period, so the rest is offered again. Testing mStop here
      // lets a stop cut the period short.
      while (left > 0 && !mStop.load(std::memory_order_relaxed)) {
        snd_pcm_sframes_t n = snd_pcm_writei(mPcm, p, snd_pcm_uframes_t(left));
        if (n == -EAGAIN) continue;
        // p and left stay unchanged on an error, so after a recovery the same frames are written
        // again.
        if (n < 0) {
          // Underrun or suspend: recover and go on; anything else ends the device.
          if (snd_pcm_recover(mPcm, int(n), 1) < 0) {
            mFailed = true;
            return;
          }
          continue;
        }
        p += size_t(n) * frameBytes;
        left -= n;
      }
    }
  }

  const std::string mPcmName;
  const bool mExclusive;
  const tProbe mProbe;
  snd_pcm_t* mPcm = nullptr;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  uint32_t mFrames = 512;
  bool mDsd = false;
  bool mFailed = false;
  std::vector<uint8_t> mDsdBuf;
};

// The devices kept by the last rescan. The vector is never destroyed, so it stays usable during
// static destruction at exit.
std::vector<alsaDevice*>& gAlsa = *new std::vector<alsaDevice*>;

struct tFound {
  std::string pcm, name, uid;
  bool exclusive;
};

// ALSA reports missing cards and PCMs on standard error; a machine without
// a sound card is normal here, so the probe stays quiet.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// Devices are matched by UID, and known ones are kept without a new probe: opening a PCM that is
// already playing could fail as busy and make it vanish.
void alsa_rescanDevices() {
  static bool quiet = (snd_lib_error_set_handler(quietAlsa), true);
  (void)quiet;
  const char* env = std::getenv("SCULPT_ALSA");
  std::vector<tFound> found;
  // With ALSA switched off the found list stays empty, so devices registered earlier vanish below.
  if (!(env && std::strcmp(env, "0") == 0)) {
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
      char* cardName = nullptr;
      std::string name = snd_card_get_name(card, &cardName) == 0 && cardName ? cardName : "Card";
      free(cardName);
      std::string ctlName = "hw:" + std::to_string(card);
      snd_ctl_t* ctl = nullptr;
      if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0) continue;
      snd_ctl_card_info_t* info = nullptr;
      snd_ctl_card_info_malloc(&info);
      // The UID uses the card's id rather than its number, so it does not depend on the order in
      // which cards are numbered.
      std::string cardId =
          snd_ctl_card_info(ctl, info) == 0 ? snd_ctl_card_info_get_id(info) : ctlName;
      snd_ctl_card_info_free(info);
      std::vector<int> devices;
      int dev = -1;
      while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
        snd_pcm_info_t* pi = nullptr;
        snd_pcm_info_malloc(&pi);
        snd_pcm_info_set_device(pi, unsigned(dev));
        snd_pcm_info_set_subdevice(pi, 0);
        snd_pcm_info_set_stream(pi, SND_PCM_STREAM_PLAYBACK);
        // The query fails for devices without a playback stream, which leaves out those that only
        // capture.
        if (snd_ctl_pcm_info(ctl, pi) == 0) devices.push_back(dev);
        snd_pcm_info_free(pi);
      }
      snd_ctl_close(ctl);
      for (int d : devices) {
        tFound f;
        f.pcm = "hw:" + std::to_string(card) + "," + std::to_string(d);
        // The first device has the plain card name and later ones add their number: devices 0 and
        // 3 of "Card" become "Card" and "Card 3".
        f.name = devices.size() > 1 && d != devices.front() ? name + " " + std::to_string(d) : name;
        f.uid = "alsa:hw:" + cardId + "," + std::to_string(d);
        f.exclusive = true;
        found.push_back(f);
      }
    }
    found.push_back(tFound{"default", kAlsaDefaultDeviceName, "alsa:default", false});
  }
  std::vector<alsaDevice*> keep;
  for (const tFound& f : found) {
    halDevice* existing = hal_findByUID(f.uid);
    auto it = std::find(gAlsa.begin(), gAlsa.end(), existing);
    // The UID may belong to a device of another back end, so it must also be in gAlsa to be kept.
    if (existing && it != gAlsa.end()) {
      keep.push_back(*it);
      continue;
    }
    tProbe p;
    if (!probe(f.pcm, !f.exclusive, &p)) continue;  // no such device, or busy: not listed this time
    tHalDeviceSpec s;
    s.name = f.name;
    s.uid = f.uid;
    s.channels = p.channels;
    s.rates = p.rates;
    s.integerIO = false;
    s.frameRange = p.frames;
    // 1024 frames unless the range excludes it: a range of 64 to 512 gives 512.
    s.frames = std::min(std::max(1024u, p.frames.min), p.frames.max);
    s.hogAllowed = f.exclusive;
    s.nativeDsd = p.dsdWords != 0;
    s.physicalBits = p.bits;
    alsaDevice* d = new alsaDevice(s, f.pcm, f.exclusive, p);
    hal_registerDevice(d);
    keep.push_back(d);
  }
  // Compares the old list with the new one, so it must run before gAlsa is replaced.
  for (alsaDevice* d : gAlsa)
    if (std::find(keep.begin(), keep.end(), d) == keep.end()) hal_vanishDevice(d);
  gAlsa = keep;
}
