#pragma once

// The time-stamp end-to-end cases that run for each host executable (host_under_test.h):
// timestamp_e2e_test.cpp holds them; each test target instantiates them for its host.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "host_fixture.h"

namespace e2e {

class TimestampE2e : public HostFixture, public testing::WithParamInterface<HostKind> {
 protected:
  void SetUp() override { start(GetParam()); }
};

// A mode of the test authority (or "closed-port", "credentials") and the start of the message of
// its SIGN_FAILED answer; `whole` when the message is all of it.
struct TimestampFailureCase {
  const char* mode;
  std::string message;
  bool whole;
};

inline void PrintTo(const TimestampFailureCase& c, std::ostream* os) { *os << c.mode; }

class TimestampFailure : public HostFixture,
                         public testing::WithParamInterface<std::tuple<HostKind, TimestampFailureCase>> {
 protected:
  void SetUp() override { start(std::get<0>(GetParam())); }
};

extern const TimestampFailureCase kTimestampFailureCases[11];
std::string timestamp_host_name(const testing::TestParamInfo<HostKind>& info);
std::string timestamp_failure_name(
    const testing::TestParamInfo<std::tuple<HostKind, TimestampFailureCase>>& info);

}  // namespace e2e

// Runs the time-stamp cases for one host kind: the test targets' one line each.
#define VELTRANO_INSTANTIATE_TIMESTAMP_E2E(prefix, kind)                                           \
  INSTANTIATE_TEST_SUITE_P(prefix, TimestampE2e, testing::Values(kind), e2e::timestamp_host_name); \
  INSTANTIATE_TEST_SUITE_P(                                                                        \
      prefix, TimestampFailure,                                                                    \
      testing::Combine(testing::Values(kind), testing::ValuesIn(e2e::kTimestampFailureCases)),     \
      e2e::timestamp_failure_name)
