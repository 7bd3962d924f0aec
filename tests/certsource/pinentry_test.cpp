#include "certsource/nss/pinentry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_directory.h"

namespace veltrano::certsource {
namespace {

const std::string kScriptedPinentry = std::string(VELTRANO_TEST_DATA_DIR) + "/scripted_pinentry.sh";

class Pinentry : public testing::Test {
 protected:
  void SetUp() override {
    log_ = scratch_ / "pinentry.log";
    ::setenv("PINENTRY_LOG", log_.c_str(), 1);
    ::unsetenv("PINENTRY_ANSWER");
    ::unsetenv("PINENTRY_PIN");
  }
  void TearDown() override {
    ::unsetenv("PINENTRY_LOG");
    ::unsetenv("PINENTRY_ANSWER");
    ::unsetenv("PINENTRY_PIN");
  }
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const PinPrompt prompt_{"Assinador veltrano", "Digite o PIN do token \"T\".\nÚltima tentativa: 100%",
                          "PIN:"};
  scratch::ScratchDirectory scratch_{"veltrano-pinentry"};
  std::filesystem::path log_;
};

TEST_F(Pinentry, SendsThePromptEscapedAndReturnsThePinUnescaped) {
  ::setenv("PINENTRY_PIN", "12%2534%0A", 1);

  const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());

  ASSERT_TRUE(pin.has_value()) << pin.error().detail;
  EXPECT_EQ(std::string((*pin)->c_str(), (*pin)->size()), "12%34\n");
  EXPECT_EQ(log(),
            "SETTITLE Assinador veltrano\n"
            "SETDESC Digite o PIN do token \"T\".%0AÚltima tentativa: 100%25\n"
            "SETPROMPT PIN:\n"
            "GETPIN\n"
            "BYE\n");
}

TEST_F(Pinentry, AnEmptyPinIsAPin) {
  const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
  ASSERT_TRUE(pin.has_value());
  EXPECT_EQ((*pin)->size(), 0u);
}

TEST_F(Pinentry, CancelIsToldApart) {
  ::setenv("PINENTRY_ANSWER", "cancel", 1);
  const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::cancelled);
}

TEST_F(Pinentry, APinentryThatEndsOrIsMissingIsUnavailable) {
  ::setenv("PINENTRY_ANSWER", "die", 1);
  auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
  EXPECT_EQ(pin.error().detail, "GETPIN: o programa pinentry terminou sem responder");

  pin = ask_pin(prompt_, "/nonexistent/pinentry");
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
  EXPECT_EQ(pin.error().detail, "/nonexistent/pinentry: No such file or directory");

  // A program that is no pinentry at all: it says nothing.
  pin = ask_pin(prompt_, "/bin/true");
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
}

TEST(AssuanEscape, EscapesOnlyPercentCarriageReturnAndLineFeed) {
  EXPECT_EQ(assuan_escape("a%b\r\nç "), "a%25b%0D%0Aç ");
  EXPECT_EQ(assuan_escape(""), "");
}

}  // namespace
}  // namespace veltrano::certsource
