#pragma once

// The end-to-end suite that runs for each host executable (host_under_test.h): each test target
// links signing_e2e_test.cpp and instantiates its parameterised tests with its own host, and
// keeps the tests that only its host has beside them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace e2e {

class SigningE2e : public HostFixture, public testing::WithParamInterface<HostKind> {
 protected:
  void SetUp() override { start(GetParam()); }
};

// A document signed by the plain signer's key, or by the host's other key.
struct SignCase {
  const char* document;  // a file of tests/pades/fixtures, or "" for the sample contract
  bool other_key;
};

class DocumentSigning : public HostFixture,
                        public testing::WithParamInterface<std::tuple<HostKind, SignCase>> {
 protected:
  void SetUp() override { start(std::get<0>(GetParam())); }
};

class Confirmation : public HostFixture, public testing::WithParamInterface<std::tuple<HostKind, Answer>> {
 protected:
  void SetUp() override { start(std::get<0>(GetParam())); }
};

inline void PrintTo(const SignCase& c, std::ostream* os) {
  *os << (c.document[0] == '\0' ? "the sample" : c.document)
      << (c.other_key ? " by the other key" : " by signer");
}
inline void PrintTo(Answer answer, std::ostream* os) {
  *os << (answer == Answer::confirm ? "confirm" : "cancel");
}

// The documents and keys that DocumentSigning signs, and the names of its cases.
extern const SignCase kSignCases[10];
std::string host_name(const testing::TestParamInfo<HostKind>& info);
std::string sign_case_name(const testing::TestParamInfo<std::tuple<HostKind, SignCase>>& info);
std::string answer_name(const testing::TestParamInfo<std::tuple<HostKind, Answer>>& info);

}  // namespace e2e

// Runs the suite for one host kind: the test targets' one line each.
#define VELTRANO_INSTANTIATE_SIGNING_E2E(prefix, kind)                                                     \
  INSTANTIATE_TEST_SUITE_P(prefix, SigningE2e, testing::Values(kind), e2e::host_name);                     \
  INSTANTIATE_TEST_SUITE_P(prefix, DocumentSigning,                                                        \
                           testing::Combine(testing::Values(kind), testing::ValuesIn(e2e::kSignCases)),    \
                           e2e::sign_case_name);                                                           \
  INSTANTIATE_TEST_SUITE_P(                                                                                \
      prefix, Confirmation,                                                                                \
      testing::Combine(testing::Values(kind), testing::Values(e2e::Answer::confirm, e2e::Answer::cancel)), \
      e2e::answer_name)
