#pragma once
// Marks a C entry point or table that libtonmorph.so.1 exports. Everything
// else in the library has hidden visibility.
#define TM_EXPORT extern "C" __attribute__((visibility("default")))
