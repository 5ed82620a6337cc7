#pragma once
// Kernels that come in an SSE2 form and an AVX2 form (the polyphase rate
// converter's sums, the DSD byte-table filters). Each family keeps its own
// choice, made once from the CPU; tests and benchmarks switch it to compare
// the forms, which give the same bits.
#include <atomic>

enum class tSimdKernel { sse2, avx2 };

// Whether the CPU runs the form.
bool simdKernelAvailable(tSimdKernel k);

// One family's form in use: AVX2 where the CPU has it, else SSE2.
class tSimdKernelChoice {
 public:
  tSimdKernelChoice();
  tSimdKernel get() const { return mKernel.load(std::memory_order_relaxed); }
  // false, nothing changed, for a form the CPU lacks.
  bool set(tSimdKernel k);

 private:
  std::atomic<tSimdKernel> mKernel;
};
