/*
 * Provides audio devices without hardware, described by a configuration text. The text is parsed
 * into configurations, and applyLocked compares them with the present devices, keeping, creating
 * or vanishing each as needed. A running device calls halDevice's cycle from its own paced thread
 * or from virt_pump, and deliver copies the resulting physical bytes into an optional capture. The
 * virt_ functions let a caller steer a device by id, inject faults and read timing. gVirtMutex
 * guards the device list and the stored setting.
 */
#include "platform/virtualBackend.h"

#include "platform/halBackends.h"
#include "platform/halDevice.h"
#include "platform/sampleConvert.h"
#include "platform/threadPriority.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

const char* const kVirtualDefaultDevices =
    "Virtual Output,ch=2,rates=44100/48000/88200/96000/176400/192000/352800/384000,"
    "frames=512,io=float,clock=paced;"
    "Virtual Multichannel,ch=8,rates=44100/48000/88200/96000/176400/192000,frames=512,"
    "io=float,clock=paced";

namespace {

uint64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// One device with two possible clocks: a thread that keeps real time when config.paced is set,
// otherwise the caller of pump. Configuration is fixed for the object's life; a changed
// configuration means a new object.
class virtualDevice : public halDevice {
 public:
  virtualDevice(const tHalDeviceSpec& s, const tVirtualDeviceConfig& c, const std::string& text)
      : halDevice(s), config(c), configText(text) {
    // The third argument grows with the capture size but is capped. For 65536 bytes and 2 streams
    // it is (65536 / 64 + 1024) * 2 = 4096.
    if (c.captureBytes)
      capture.reset(new captureSink(
          size_t(c.captureBytes), c.streams,
          size_t(std::min<uint64_t>(c.captureBytes / 64, 1u << 20) + 1024) * c.streams));
  }
  // The engine must stop here, while engineStop's override and the thread members still exist; in
  // the base destructor they are already gone.
  ~virtualDevice() override { shutdownEngine(); }

  const tVirtualDeviceConfig config;
  const std::string configText;
  std::unique_ptr<captureSink> capture;
  // While set, the clock goes on and periods are still counted, but cycle is not called.
  std::atomic<bool> stalled{false};
  // Lateness figures of the paced clock, in nanoseconds where they are times. pump leaves them
  // alone.
  std::atomic<uint64_t> periods{0}, maxLate{0}, sumLate{0}, overPeriod{0};

  // Runs up to n periods on the calling thread and returns how many passed, stalled ones included.
  // Returns 0 for a paced device or a stopped engine.
  int pump(int n) {
    std::lock_guard<std::mutex> g(mPumpMutex);
    if (config.paced) return 0;
    int done = 0;
    setIOThread(std::this_thread::get_id());
    for (int i = 0; i < n; ++i) {
      // Tested before each period so that engineStop, which clears the flag and then waits for
      // mPumpMutex, need not wait for all n.
      if (!mManualRunning.load()) break;
      if (!stalled.load()) cycle(frameSize(), nowNs());
      ++done;
    }
    setIOThread(std::thread::id());
    return done;
  }

 protected:
  tHalStatus engineStart() override {
    if (!config.paced) {
      mManualRunning.store(true);
      return kHalOk;
    }
    // Must be cleared before the thread starts, or after an earlier stop the new loop would end at
    // once. The previous thread has to be joined by then, since assigning over a joinable
    // std::thread terminates the process.
    mStop.store(false);
    mThread = std::thread([this] { pacedLoop(); });
    return kHalOk;
  }

  void engineStop() override {
    if (!config.paced) {
      mManualRunning.store(false);
      // A pump running on another thread finishes its current period.
      std::lock_guard<std::mutex> g(mPumpMutex);
    } else {
      mStop.store(true);
      if (mThread.joinable()) mThread.join();
    }
    // Nothing appends now: the capture file can be written.
    if (capture && !config.captureFile.empty() && capture->writeListenFile(config.captureFile) != 0)
      std::printf("virtual device %s: cannot write %s\n", config.name.c_str(),
                  config.captureFile.c_str());
  }

  // Appends one block per stream. For example, 512 frames of 2 channels at 24 bits are 512 * 2 * 3
  // = 3072 bytes.
  void deliver(uint32_t frames, const uint32_t* tags) override {
    if (!capture) return;
    const tHalStreamFormat& f = enginePhysical();
    uint32_t bytes = frames * spec.channels * hal_physicalSampleBytes(f);
    for (uint32_t s = 0; s < spec.streams && s < kHalMaxStreams; ++s)
      capture->append(s, tags[s], f, physBuffer(s), bytes);
  }

 private:
  void pacedLoop() {
    setIOThread(std::this_thread::get_id());
    plat_setCurrentThreadPriority(kThreadPriorityTimeCritical);
    // Read once per engine start, so a new rate needs a restart to reach this clock.
    const double rate = enginePhysical().rate > 0 ? enginePhysical().rate : 48000.0;
    uint64_t due = nowNs();
    while (!mStop.load(std::memory_order_relaxed)) {
      // Read anew for each period, so a changed frame size alters the length of the next one.
      uint32_t frames = frameSize();
      // 512 frames at 48000 Hz give 10666666 ns; the fraction is dropped.
      uint64_t period = uint64_t(double(frames) * 1e9 / rate);
      // Counts from the previous due time, not from now, so a late wake-up does not shift the
      // schedule. After a long delay the overdue periods run back to back until the clock has
      // caught up.
      due += period;
      // Sleep until the period is due, in short steps so stop stays prompt.
      for (;;) {
        if (mStop.load(std::memory_order_relaxed)) return;
        uint64_t t = nowNs();
        if (t >= due) break;
        // The wake-up time is absolute, so a sleep cut short by a signal does no harm: the loop
        // reads the clock again and waits for the same due time.
        uint64_t until = std::min<uint64_t>(due, t + 5000000ull);
        timespec ts;
        ts.tv_sec = time_t(until / 1000000000ull);
        ts.tv_nsec = long(until % 1000000000ull);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      }
      uint64_t start = nowNs();
      uint64_t late = start - due;
      periods.fetch_add(1, std::memory_order_relaxed);
      sumLate.fetch_add(late, std::memory_order_relaxed);
      // A separate load and store is enough, as only this thread raises the maximum.
      if (late > maxLate.load(std::memory_order_relaxed))
        maxLate.store(late, std::memory_order_relaxed);
      if (late > period) overPeriod.fetch_add(1, std::memory_order_relaxed);
      if (!stalled.load(std::memory_order_relaxed)) cycle(frames, start);
    }
  }

  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mManualRunning{false};
  std::mutex mPumpMutex;
};

std::mutex gVirtMutex;
std::string gSetting;
bool gSettingSet = false;
// Allocated and not freed, so the list stays usable while static objects are destroyed at exit. It
// does not own the devices; the registry does.
std::vector<virtualDevice*>& gVirtual = *new std::vector<virtualDevice*>;  // present, in order

bool parseU32(const std::string& s, uint32_t* v) {
  // strtoull would turn an empty string into 0 with nothing left over, which would pass the test
  // below. On failure *v is unchanged.
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long long x = std::strtoull(s.c_str(), &end, 10);
  if (*end != 0 || x > 0xFFFFFFFFull) return false;
  *v = uint32_t(x);
  return true;
}

bool parseBool(const std::string& s, bool* v) {
  if (s == "1" || s == "yes" || s == "true") {
    *v = true;
    return true;
  }
  if (s == "0" || s == "no" || s == "false") {
    *v = false;
    return true;
  }
  return false;
}

// Keeps empty pieces: "a;;b" gives three, and an empty string gives one empty piece. The result
// therefore has at least one element, which the parser relies on when it reads fields[0].
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Returns nullptr for devices of other back ends as well as for unknown or vanished ones, since
// only pointers in gVirtual match.
virtualDevice* findVirtual(tHalDeviceId id) {
  halDevice* d = hal_findDevice(id);
  std::lock_guard<std::mutex> g(gVirtMutex);
  for (virtualDevice* v : gVirtual)
    if (v == d) return v;
  return nullptr;
}

// The caller holds gVirtMutex. An empty setting or environment variable counts as not given and
// falls through to the next source.
std::string currentText() {
  if (gSettingSet && !gSetting.empty()) return gSetting;
  const char* env = std::getenv("SCULPT_VIRTUAL_DEVICES");
  if (env && *env) return env;
  return kVirtualDefaultDevices;
}

// Builds the key by which a rescan recognises a device. It has to cover each field the parser can
// set: a field left out could change without the device being replaced. The order of rates and
// bits counts too.
std::string deviceText(const tVirtualDeviceConfig& c) {
  std::ostringstream o;
  o << c.name << '|' << c.channels << '|' << c.streams << '|' << c.frames << '|' << c.frameRange.min
    << '-' << c.frameRange.max << '|' << c.integerIO << c.hog << c.nativeDsd << c.paced << '|'
    << c.captureBytes << '|' << c.captureFile << '|';
  for (const tHalRateRange& r : c.rates) o << r.min << '-' << r.max << '/';
  o << '|';
  for (uint32_t b : c.bits) o << b << '/';
  return o.str();
}

// Brings the devices in line with the current text; the caller holds gVirtMutex. Devices with an
// unchanged key keep their object and id, unless recreate vanishes them all first so that nothing
// can match.
void applyLocked(bool recreate) {
  std::vector<tVirtualDeviceConfig> cfg;
  std::string error;
  if (!virt_parseConfig(currentText(), &cfg, &error)) {
    std::printf("virtual devices: %s; using the defaults\n", error.c_str());
    cfg.clear();
    virt_parseConfig(kVirtualDefaultDevices, &cfg, nullptr);
  }
  std::vector<virtualDevice*> keep;
  std::vector<virtualDevice*> old = gVirtual;
  if (recreate) {
    for (virtualDevice* v : old) hal_vanishDevice(v);
    old.clear();
  }
  for (const tVirtualDeviceConfig& c : cfg) {
    std::string text = deviceText(c);
    virtualDevice* found = nullptr;
    for (virtualDevice*& v : old)
      if (v && v->configText == text) {
        found = v;
        // Marks the old device as taken. Two identical entries thus get two devices, and whatever
        // is still non-null after the loop is no longer configured.
        v = nullptr;
        break;
      }
    if (!found) {
      tHalDeviceSpec s;
      s.name = c.name;
      s.uid = "virtual:" + c.name;
      s.streams = c.streams;
      s.channels = c.channels;
      s.rates = c.rates;
      s.integerIO = c.integerIO;
      s.frameRange = c.frameRange;
      s.frames = c.frames;
      s.hogAllowed = c.hog;
      s.nativeDsd = c.nativeDsd;
      s.physicalBits = c.bits;
      found = new virtualDevice(s, c, text);
      hal_registerDevice(found);
    }
    keep.push_back(found);
  }
  for (virtualDevice* v : old)
    if (v) hal_vanishDevice(v);
  // Takes the order of the configuration, which decides the first match in virt_find.
  gVirtual = keep;
}

}  // namespace

// Reads entries separated by ';', each a name followed by key=value fields in any order; a
// repeated key replaces the earlier value. Stops at the first error, when *out may already hold
// the entries before it. Absent keys keep the defaults of tVirtualDeviceConfig.
bool virt_parseConfig(const std::string& text, std::vector<tVirtualDeviceConfig>* out,
                      std::string* error) {
  auto fail = [&](const std::string& e) {
    if (error) *error = e;
    return false;
  };
  if (!out) return fail("no output");
  out->clear();
  for (const std::string& dev : split(text, ';')) {
    std::vector<std::string> fields = split(dev, ',');
    tVirtualDeviceConfig c;
    c.name = trim(fields[0]);
    if (c.name.empty()) {
      // A blank entry is skipped, but ",ch=2" has fields and no name, so it is an error. A text of
      // only ';' succeeds with no devices.
      if (fields.size() == 1) continue;  // empty entry (trailing ';')
      return fail("device without a name");
    }
    bool framesGiven = false;
    for (size_t i = 1; i < fields.size(); ++i) {
      std::string f = trim(fields[i]);
      size_t eq = f.find('=');
      if (eq == std::string::npos) return fail("field without '=': " + f);
      std::string k = f.substr(0, eq), v = f.substr(eq + 1);
      uint32_t n = 0;
      if (k == "ch") {
        if (!parseU32(v, &n) || n < 1 || n > 64) return fail("bad ch: " + v);
        c.channels = n;
      } else if (k == "streams") {
        if (!parseU32(v, &n) || n < 1 || n > kHalMaxStreams) return fail("bad streams: " + v);
        c.streams = n;
      } else if (k == "rates") {
        c.rates.clear();
        // A single rate becomes a range of one value: "44100/48000-96000" yields 44100 to 44100
        // and 48000 to 96000.
        for (const std::string& r : split(v, '/')) {
          size_t dash = r.find('-');
          uint32_t a = 0, b = 0;
          if (dash == std::string::npos) {
            if (!parseU32(r, &a) || a == 0) return fail("bad rate: " + r);
            b = a;
          } else if (!parseU32(r.substr(0, dash), &a) || !parseU32(r.substr(dash + 1), &b) ||
                     a == 0 || b < a) {
            return fail("bad rate range: " + r);
          }
          c.rates.push_back(tHalRateRange{double(a), double(b)});
        }
      } else if (k == "frames") {
        if (!parseU32(v, &n) || n == 0) return fail("bad frames: " + v);
        c.frames = n;
        framesGiven = true;
      } else if (k == "range") {
        size_t dash = v.find('-');
        uint32_t a = 0, b = 0;
        if (dash == std::string::npos || !parseU32(v.substr(0, dash), &a) ||
            !parseU32(v.substr(dash + 1), &b) || a == 0 || b < a || b > 1u << 20)
          return fail("bad range: " + v);
        c.frameRange = tHalRange{a, b};
      } else if (k == "io") {
        if (v == "float")
          c.integerIO = false;
        else if (v == "int")
          c.integerIO = true;
        else
          return fail("bad io: " + v);
      } else if (k == "bits") {
        c.bits.clear();
        for (const std::string& b : split(v, '/')) {
          if (!parseU32(b, &n) || (n != 16 && n != 24 && n != 32)) return fail("bad bits: " + b);
          c.bits.push_back(n);
        }
      } else if (k == "hog") {
        if (!parseBool(v, &c.hog)) return fail("bad hog: " + v);
      } else if (k == "dsd") {
        if (!parseBool(v, &c.nativeDsd)) return fail("bad dsd: " + v);
      } else if (k == "clock") {
        if (v == "paced")
          c.paced = true;
        else if (v == "manual")
          c.paced = false;
        else
          return fail("bad clock: " + v);
      } else if (k == "capturefile") {
        if (v.empty()) return fail("bad capturefile: empty");
        c.captureFile = v;
      } else if (k == "capture") {
        char* end = nullptr;
        unsigned long long x = std::strtoull(v.c_str(), &end, 10);
        // The limit is 4 GiB, with 2^32 itself still accepted.
        if (v.empty() || *end != 0 || x > (1ull << 32)) return fail("bad capture: " + v);
        c.captureBytes = x;
      } else {
        return fail("unknown field: " + k);
      }
    }
    if (c.rates.empty()) c.rates.push_back(tHalRateRange{48000, 48000});
    // A capture file needs a capture to write from, so a missing or zero size becomes 1 GiB.
    if (!c.captureFile.empty() && c.captureBytes == 0) c.captureBytes = 1ull << 30;
    // Only a default is moved into the range. With range=1024-4096 a smaller default becomes 1024,
    // while an explicit frames=512 fails below.
    if (!framesGiven) c.frames = std::min(std::max(c.frames, c.frameRange.min), c.frameRange.max);
    if (c.frames < c.frameRange.min || c.frames > c.frameRange.max)
      return fail("frames outside range for " + c.name);
    out->push_back(c);
  }
  return true;
}

void virt_rescanDevices() {
  std::lock_guard<std::mutex> g(gVirtMutex);
  applyLocked(false);
}

// Without recreate the text is only stored, and the devices change at the next virt_rescanDevices.
void virt_setConfig(const std::string& text, bool recreate) {
  std::lock_guard<std::mutex> g(gVirtMutex);
  gSetting = text;
  gSettingSet = true;
  if (recreate) applyLocked(true);
}

tHalDeviceId virt_find(const std::string& name) {
  tHalDeviceId ids[1];
  uint32_t n = 0;
  hal_getDevices(ids, &n);  // makes sure the layer is initialised
  std::lock_guard<std::mutex> g(gVirtMutex);
  for (virtualDevice* v : gVirtual)
    if (!v->vanished.load() && v->spec.name == name) return v->id;
  return 0;
}

int virt_pump(tHalDeviceId dev, int periods) {
  virtualDevice* v = findVirtual(dev);
  return v ? v->pump(periods) : 0;
}

// Also finds vanished devices, so a capture can still be read after its device is gone. The device
// keeps ownership of the sink; the result is nullptr when it has no capture or is not virtual.
captureSink* virt_capture(tHalDeviceId dev) {
  halDevice* d = hal_findAnyDevice(dev);
  std::lock_guard<std::mutex> g(gVirtMutex);
  virtualDevice* v = dynamic_cast<virtualDevice*>(d);
  return v ? v->capture.get() : nullptr;
}

void virt_stall(tHalDeviceId dev, bool stalled) {
  if (virtualDevice* v = findVirtual(dev)) v->stalled.store(stalled);
}

// Removing the device from gVirtual also hides it from the next rescan, which then creates a new
// device with a new object if the configuration still lists it.
void virt_vanish(tHalDeviceId dev) {
  if (virtualDevice* v = findVirtual(dev)) {
    hal_vanishDevice(v);
    std::lock_guard<std::mutex> g(gVirtMutex);
    gVirtual.erase(std::remove(gVirtual.begin(), gVirtual.end(), v), gVirtual.end());
  }
}

void virt_refuseHog(tHalDeviceId dev, bool refuse) {
  if (virtualDevice* v = findVirtual(dev)) v->setHogRefused(refuse);
}

void virt_changeFrameSize(tHalDeviceId dev, uint32_t frames) {
  if (virtualDevice* v = findVirtual(dev)) v->forceFrameSize(frames);
}

void virt_failProperty(tHalDeviceId dev, tHalProperty prop, tHalStatus status) {
  // The property indexes the fault array in halDevice, so values outside it must stop here.
  if (prop < 0 || prop >= kHalPropCount) return;
  if (virtualDevice* v = findVirtual(dev)) v->setFault(prop, status);
}

void virt_failDefaultOutput(tHalStatus status) { hal_setDefaultOutputFault(status); }

// Works on vanished devices too; an unknown id gives a default tVirtualTiming. The counters are
// read one by one, so while the clock runs they may belong to neighbouring periods.
tVirtualTiming virt_timing(tHalDeviceId dev) {
  tVirtualTiming t;
  if (virtualDevice* v = dynamic_cast<virtualDevice*>(hal_findAnyDevice(dev))) {
    t.periods = v->periods.load();
    t.maxLatenessNs = v->maxLate.load();
    t.sumLatenessNs = v->sumLate.load();
    t.lateOverPeriod = v->overPeriod.load();
  }
  return t;
}

void virt_resetTiming(tHalDeviceId dev) {
  if (virtualDevice* v = dynamic_cast<virtualDevice*>(hal_findAnyDevice(dev))) {
    v->periods.store(0);
    v->maxLate.store(0);
    v->sumLate.store(0);
    v->overPeriod.store(0);
  }
}
