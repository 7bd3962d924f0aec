// The error envelope: only the five codes a client knows ever leave the host.

#include "protocol/response.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/json_writer.h"

namespace veltrano {
namespace {

TEST(ErrorResponse, KeepsEachOfTheFiveCodes) {
  for (const char* code : {kBadRequest, kNoCertificate, kSignFailed, kInternal, kCancelled}) {
    // Comparing the whole string also pins the member order (error, id, message, ok) and fails on
    // an extra member.
    EXPECT_EQ(json::write_json(error_response("7", HostError{code, "texto"})),
              R"({"error":")" + std::string(code) + R"(","id":"7","message":"texto","ok":false})");
  }
}

TEST(ErrorResponse, AnyOtherCodeIsAnsweredAsInternalWithItsMessage) {
  // Matching is exact: a different case or a trailing space, as in "INTERNAL ", makes a code
  // unknown, yet its message must survive unchanged.
  for (const char* code : {"CERT_STORE", "", "bad_request", "INTERNAL ", "cancelled"}) {
    EXPECT_EQ(json::write_json(error_response("7", HostError{code, "CertOpenStore: Acesso negado."})),
              R"({"error":"INTERNAL","id":"7","message":"CertOpenStore: Acesso negado.","ok":false})")
        << code;
  }
}

TEST(ErrorResponse, TooLargeAndUndecodedAnswersUseTheFiveCodesToo) {
  // No id is passed in here, so the answer has no id member at all.
  EXPECT_EQ(json::write_json(decode_failure_response("JSON inválido")),
            R"({"error":"BAD_REQUEST","message":"JSON inválido","ok":false})");
  // The message alone fills kMaxResponseSize, so the envelope around it pushes the answer past
  // that size.
  json::Value huge = error_response("7", HostError{"CERT_STORE", std::string(kMaxResponseSize, 'x')});
  // The id is passed again beside the moved value, and the replacement answer must still carry it.
  const std::string answer = json::write_json(response_within_browser_limit(std::move(huge), "7").value());
  EXPECT_TRUE(answer.starts_with(R"({"error":"INTERNAL","id":"7","message":"resposta de )")) << answer;
}

}  // namespace
}  // namespace veltrano
