#pragma once
// Counts heap allocations made on threads that have switched counting on
// (operator new of every form, and malloc / calloc / realloc where no
// sanitizer owns them). Linking a program that uses these functions
// replaces its global operator new.
namespace tb {
void allocCounting(bool on);   // this thread
int allocCount();              // all counting threads since the last reset
void allocReset();
}  // namespace tb
