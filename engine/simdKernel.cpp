#include "engine/simdKernel.h"

namespace {

bool cpuHasAvx2() {
  // Choices may be made from static initialisers, before the CPU model is
  // otherwise set up.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

bool simdKernelAvailable(tSimdKernel k) {
  static const bool avx2 = cpuHasAvx2();
  return k == tSimdKernel::sse2 || avx2;
}

tSimdKernelChoice::tSimdKernelChoice()
    : mKernel(simdKernelAvailable(tSimdKernel::avx2) ? tSimdKernel::avx2 : tSimdKernel::sse2) {}

bool tSimdKernelChoice::set(tSimdKernel k) {
  if (!simdKernelAvailable(k)) return false;
  mKernel.store(k, std::memory_order_relaxed);
  return true;
}
