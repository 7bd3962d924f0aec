// The running system's CPU-time reading (GetProcessTimes on Windows, CLOCK_PROCESS_CPUTIME_ID
// natively): it grows while the process computes, and stays far below the wall-clock age of
// the process.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

std::uint64_t cpu_time(platform::Clock& clock) {
  platform::FileTime creation = 0;
  platform::FileTime exit = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
  EXPECT_TRUE(clock.get_process_times(creation, exit, kernel, user));
  EXPECT_EQ(exit, 0u);  // the process is running
  return kernel + user;
}

TEST(ProcessTimes, GrowWhileTheProcessComputes) {
  platform::Clock& clock = platform::system_platform().clock;
  const std::uint64_t before = cpu_time(clock);
  // Work until the reading moves (Windows counts in clock ticks of about 15 ms); a reading that
  // never moves fails after a few seconds of work.
  volatile std::uint64_t sink = 0;
  std::uint64_t after = before;
  for (int round = 0; round < 400 && after == before; ++round) {
    for (std::uint64_t i = 0; i < 10'000'000; ++i) sink = sink * 31 + i;
    after = cpu_time(clock);
  }
  EXPECT_GT(after, before);
  // Well under an hour of CPU time, in 100 ns units: the units are not nanoseconds or ticks.
  EXPECT_LT(after, 36'000'000'000ULL);
}

}  // namespace
