// Replays a fuzz target without libFuzzer: its generated seeds, deterministic
// mutations of them, and any files or folders named on the command line.
//   --mutations N     mutated inputs per seed (default 1000)
//   --write-seeds DIR write the seeds as a corpus for libFuzzer and exit
#include "fuzz/fuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/byteImage.h"

// A target's own set-up, when it has one (libFuzzer calls it before the first input).
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

static void mutate(std::vector<uint8_t>& v, std::mt19937_64& rng) {
  static const uint32_t kWords[] = {0,           1,           2,      0x7F,       0x80,
                                    0xFF,        0x7FFF,      0xFFFF, 0x7FFFFFFF, 0x80000000u,
                                    0xFFFFFFFFu, 0xFFFFFFFEu, 4096,   32768};
  int steps = 1 + int(rng() % 4);
  for (int s = 0; s < steps && !v.empty(); ++s) {
    size_t pos = rng() % v.size();
    switch (rng() % 6) {
      case 0:
        v[pos] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        v[pos] = uint8_t(rng());
        break;
      case 2:
        v.resize(pos);
        break;   // truncate
      case 3: {  // overwrite a 4-byte field with an extreme value
        uint32_t w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
        bool be = rng() & 1;
        for (int i = 0; i < 4 && pos + size_t(i) < v.size(); ++i)
          v[pos + size_t(i)] = uint8_t(be ? w >> (8 * (3 - i)) : w >> (8 * i));
        break;
      }
      case 4:
        v.insert(v.begin() + long(pos), size_t(rng() % 64), uint8_t(rng()));
        break;
      default: {  // duplicate a slice (repeats chunk headers)
        size_t len = std::min<size_t>(v.size() - pos, 1 + rng() % 32);
        std::vector<uint8_t> slice(v.begin() + long(pos), v.begin() + long(pos + len));
        v.insert(v.begin() + long(rng() % v.size()), slice.begin(), slice.end());
      }
    }
  }
}

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long mutations = 1000;
  std::vector<std::string> inputs;
  std::vector<std::vector<uint8_t>> seeds;
  fuzzSeeds(seeds);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mutations") && i + 1 < argc) {
      mutations = std::atol(argv[++i]);
    } else if (!std::strcmp(argv[i], "--write-seeds") && i + 1 < argc) {
      std::string dir = argv[++i];
      std::filesystem::create_directories(dir);
      for (size_t k = 0; k < seeds.size(); ++k)
        tb::writeFile(dir + "/seed" + std::to_string(k), seeds[k]);
      std::fprintf(stderr, "wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
      return 0;
    } else {
      inputs.push_back(argv[i]);
    }
  }
  long runs = 0;
  for (auto& s : seeds) {
    LLVMFuzzerTestOneInput(s.data(), s.size());
    ++runs;
  }
  std::mt19937_64 rng(12345);
  for (auto& s : seeds) {
    for (long m = 0; m < mutations; ++m) {
      std::vector<uint8_t> v = s;
      mutate(v, rng);
      LLVMFuzzerTestOneInput(v.data(), v.size());
      ++runs;
    }
  }
  for (auto& in : inputs) {
    std::vector<std::string> files;
    if (std::filesystem::is_directory(in)) {
      for (auto& e : std::filesystem::directory_iterator(in)) files.push_back(e.path().string());
    } else {
      files.push_back(in);
    }
    for (auto& f : files) {
      auto v = tb::readFile(f);
      LLVMFuzzerTestOneInput(v.data(), v.size());
      ++runs;
    }
  }
  std::fprintf(stderr, "replayed %ld inputs\n", runs);
  return 0;
}
