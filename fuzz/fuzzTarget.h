#pragma once
// What every fuzz target provides: the libFuzzer entry point and a set of
// valid seed inputs generated in code.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
void fuzzSeeds(std::vector<std::vector<uint8_t>>& seeds);
