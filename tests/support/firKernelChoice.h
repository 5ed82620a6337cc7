#pragma once
// The polyphase kernels of this CPU for tests that compare them: SSE2
// always, AVX2 where the CPU has it; and a scope that gives the converters
// back their own choice when it ends.
#include <vector>

#include "engine/firKernels.h"

namespace dspt {

inline std::vector<tFirKernel> firKernelsHere() {
  std::vector<tFirKernel> k{tFirKernel::sse2};
  if (simdKernelAvailable(tSimdKernel::avx2)) k.push_back(tFirKernel::avx2);
  return k;
}

inline const char* firKernelName(tFirKernel k) { return k == tFirKernel::avx2 ? "avx2" : "sse2"; }

struct FirKernelScope {
  tFirKernel saved = firKernel();
  FirKernelScope() = default;
  FirKernelScope(const FirKernelScope&) = delete;
  FirKernelScope& operator=(const FirKernelScope&) = delete;
  ~FirKernelScope() { firSetKernel(saved); }
};

}  // namespace dspt
