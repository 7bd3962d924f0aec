/*
 * Turns Windows file times into UTC text and compares the result with fixed strings. filetime_text
 * gets the time as an argument and drops the fraction of a second, while current_time_text reads
 * the platform's clock and keeps it. Both give an empty string for a time after the year 9999.
 */
#include "certsource/time_text.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"

namespace {

using veltrano::certsource::current_time_text;
using veltrano::certsource::filetime_text;

struct Case {
  // Counts units of 100 ns since 1601-01-01 UTC, so 10,000,000 of them make one second.
  platform::FileTime time;
  std::string text;
};

TEST(FiletimeText, WholeSecondsInUtc) {
  const Case cases[] = {
      {135854821800000000ULL, "2031-07-05T09:03:00Z"},
      {135854821805000000ULL, "2031-07-05T09:03:00Z"},  // half a second past: rounded down
      {116444735999999999ULL, "1969-12-31T23:59:59Z"},  // just before 1970: floor, not towards zero
      {116444736000000000ULL, "1970-01-01T00:00:00Z"},
      {110133216000000000ULL, "1950-01-01T00:00:00Z"},  // negative Unix seconds
      {0, "1601-01-01T00:00:00Z"},
      {94405824000000000ULL, "1900-03-01T00:00:00Z"},       // 1900 is no leap year
      {125963424000000000ULL - 1, "2000-02-29T23:59:59Z"},  // 2000 is one
      {133536816000000000ULL, "2024-02-29T12:00:00Z"},
      {0x24C85A5ED1C03FFFULL, "9999-12-31T23:59:59Z"},  // the last unit that can be written
      {0x24C85A5ED1C04000ULL, ""},
      {~0ULL, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(filetime_text(c.time), c.text) << c.time;
}

TEST(CurrentTimeText, FractionTrimmedOfTrailingZeros) {
  // The last seven decimal digits of the time are the fraction: 5000000 is written as .5, 2500000
  // as .25, and 0000001 keeps its leading zeros.
  const Case cases[] = {
      {133855572301234567ULL, "2025-03-04T10:20:30.1234567Z"},
      {133855572305000000ULL, "2025-03-04T10:20:30.5Z"},
      {133855572302500000ULL, "2025-03-04T10:20:30.25Z"},
      {133855572300000000ULL, "2025-03-04T10:20:30Z"},  // a whole second has no fraction
      {133855572300000001ULL, "2025-03-04T10:20:30.0000001Z"},
      {141690815999999999ULL, "2049-12-31T23:59:59.9999999Z"},
      {0x24C85A5ED1C04000ULL, ""},
  };
  for (const Case& c : cases) {
    // A new fake for each case keeps the ledger down to the calls of that case.
    fake::FakePlatform fake;
    fake.clock.now = c.time;
    platform::Platform platform = fake.platform();
    EXPECT_EQ(current_time_text(platform), c.text) << c.time;
    // One reading must serve for both the seconds and the fraction, since two readings could fall
    // in different seconds. The clock is also read just once when the text ends up empty.
    EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{"GetSystemTimePreciseAsFileTime()"});
  }
}

}  // namespace
