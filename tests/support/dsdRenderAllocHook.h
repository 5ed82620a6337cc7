#pragma once
// Counts heap allocations made on threads that have switched counting on
// (operator new of every form, and malloc / calloc / realloc where no
// sanitizer owns them). It replaces the program's global operator new:
// include it in exactly one source file of a test program, and only in
// programs that do not replace operator new themselves.

#include <atomic>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TB_HOOK_MALLOC 1
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
#endif

namespace {
thread_local bool tlCount = false;
// The allocation behind operator new, not counted a second time.
inline void* rawAlloc(size_t n) {
#ifdef TB_HOOK_MALLOC
  return __libc_malloc(n ? n : 1);
#else
  return std::malloc(n ? n : 1);
#endif
}
std::atomic<int> sAllocs{0};
inline void note() {
  if (tlCount) sAllocs.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace tb {
inline void allocCounting(bool on) { tlCount = on; }
inline int allocCount() { return sAllocs.load(); }
inline void allocReset() { sAllocs.store(0); }
}  // namespace tb

void* operator new(size_t n) {
  note();
  if (void* p = rawAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  note();
  if (void* p = rawAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  note();
  return rawAlloc(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  note();
  return rawAlloc(n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

#ifdef TB_HOOK_MALLOC
extern "C" void* malloc(size_t n) {
  note();
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
  note();
  return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
  note();
  return __libc_realloc(p, n);
}
#endif
