#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target asserts on every input. Unlike assert() it stays in release builds,
// and it aborts so that libFuzzer saves the input and the replay test fails.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
