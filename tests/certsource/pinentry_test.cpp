#include "certsource/nss/pinentry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "scratch_directory.h"

namespace veltrano::certsource {
namespace {

const std::string kScriptedPinentry = std::string(VELTRANO_TEST_DATA_DIR) + "/scripted_pinentry.sh";

class Pinentry : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own fixture object, so expected logs can be compared whole, with no lines
    // from an earlier test.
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
  // Reads through the stream buffer, so spaces and newlines survive for the exact comparison. A
  // log that can't be opened gives an empty string.
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The description mixes a newline and a percent sign, which must be escaped, with quotes and an
  // accented letter, which must go out unchanged.
  const PinPrompt prompt_{"Assinador veltrano", "Digite o PIN do token \"T\".\nÚltima tentativa: 100%",
                          "PIN:"};
  scratch::ScratchDirectory scratch_{"veltrano-pinentry"};
  std::filesystem::path log_;
};

TEST_F(Pinentry, SendsThePromptEscapedAndReturnsThePinUnescaped) {
  ::setenv("PINENTRY_PIN", "12%2534%0A", 1);

  const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());

  // ASSERT leaves the test before the PIN is dereferenced; error() is evaluated just when the
  // check fails.
  ASSERT_TRUE(pin.has_value()) << pin.error().detail;
  // Unescaping has to happen exactly once: "12%2534%0A" becomes "12%34" plus a newline, while a
  // second pass would turn "%34" into "4".
  EXPECT_EQ(std::string((*pin)->c_str(), (*pin)->size()), "12%34\n");
  EXPECT_EQ(log(),
            "SETTITLE Assinador veltrano\n"
            "SETDESC Digite o PIN do token \"T\".%0AÚltima tentativa: 100%25\n"
            "SETPROMPT PIN:\n"
            "SETTIMEOUT 120\n"
            "GETPIN\n"
            "BYE\n");
}

// SetUp leaves PINENTRY_PIN unset, and the result must still be a success of size 0, not a
// cancellation.
TEST_F(Pinentry, AnEmptyPinIsAPin) {
  const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
  ASSERT_TRUE(pin.has_value());
  EXPECT_EQ((*pin)->size(), 0u);
}

TEST_F(Pinentry, CancelAndTimeoutAreToldApart) {
  for (const auto& [answer, failure] :
       {std::pair{"cancel", PinFailure::cancelled}, std::pair{"timeout", PinFailure::timed_out}}) {
    ::setenv("PINENTRY_ANSWER", answer, 1);
    const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
    ASSERT_FALSE(pin.has_value()) << answer;
    EXPECT_EQ(pin.error().failure, failure) << answer;
  }
}

TEST_F(Pinentry, ConfirmationNamesItsButtonsAndHasATimeLimit) {
  const ConfirmPrompt question{"Assinador veltrano", "O site https://exemplo.com.br pede: 100%\nAssinar?",
                               "Assinar", "Cancelar", 45};

  ASSERT_TRUE(ask_confirmation(question, kScriptedPinentry.c_str()).has_value());
  // The limit of 45 from the prompt appears as SETTIMEOUT, and "100%" followed by a newline
  // becomes "100%25%0A" on one line.
  EXPECT_EQ(log(),
            "SETTITLE Assinador veltrano\n"
            "SETDESC O site https://exemplo.com.br pede: 100%25%0AAssinar?\n"
            "SETOK Assinar\n"
            "SETCANCEL Cancelar\n"
            "SETTIMEOUT 45\n"
            "CONFIRM\n"
            "BYE\n");
}

TEST_F(Pinentry, ConfirmationAnswers) {
  const ConfirmPrompt question{"Assinador veltrano", "Assinar?", "Assinar", "Cancelar"};
  const struct {
    const char* answer;
    std::optional<PinFailure> failure;  // nullopt: confirmed
  } cases[] = {
      {"pin", std::nullopt},
      {"cancel", PinFailure::cancelled},
      {"timeout", PinFailure::timed_out},
      {"die", PinFailure::unavailable},
  };
  for (const auto& c : cases) {
    ::setenv("PINENTRY_ANSWER", c.answer, 1);
    const auto answered = ask_confirmation(question, kScriptedPinentry.c_str());
    // The confirmed case must skip the rest of the loop body, because c.failure is empty there and
    // can't be dereferenced.
    if (!c.failure) {
      EXPECT_TRUE(answered.has_value()) << c.answer;
      continue;
    }
    ASSERT_FALSE(answered.has_value()) << c.answer;
    EXPECT_EQ(answered.error().failure, *c.failure) << c.answer;
  }
  EXPECT_FALSE(ask_confirmation(question, "/nonexistent/pinentry").has_value());
}

TEST_F(Pinentry, APinentryThatEndsOrIsMissingIsUnavailable) {
  ::setenv("PINENTRY_ANSWER", "die", 1);
  auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
  // The prefix names the command that was left without a reply.
  EXPECT_EQ(pin.error().detail, "GETPIN: o programa pinentry terminou sem responder");

  pin = ask_pin(prompt_, "/nonexistent/pinentry");
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
  // Here no command was reached, so the detail starts with the program path, followed by the
  // system's error text.
  EXPECT_EQ(pin.error().detail, "/nonexistent/pinentry: No such file or directory");

  // A program that is no pinentry at all: it says nothing.
  pin = ask_pin(prompt_, "/bin/true");
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
}

// Runs that keep no log.
class PinentryLimits : public testing::Test {
 protected:
  // Clearing first also removes values inherited from the shell that started the tests.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    ::unsetenv("PINENTRY_LOG");
    ::unsetenv("PINENTRY_ANSWER");
    ::unsetenv("PINENTRY_PIN");
  }

  const PinPrompt prompt_{"Assinador veltrano", "Digite o PIN do token \"T\".", "PIN:"};
};

// The PIN is held in a secret of fixed capacity: 255 characters, counted after unescaping.
TEST_F(PinentryLimits, APinLongerThanTheSecretHoldsIsRefused) {
  // 765 characters on the wire that decode to 255 percent signs, so a limit applied before
  // unescaping would wrongly refuse them.
  std::string escaped_255;
  for (int i = 0; i < 255; ++i) escaped_255 += "%25";
  const struct {
    std::string line_pin;
    // Zero can mark refusal because no case in this table expects an empty PIN.
    std::size_t size;  // 0: refused
  } cases[] = {
      {std::string(255, '7'), 255},
      {escaped_255, 255},
      {std::string(256, '7'), 0},
      {std::string(5000, '7'), 0},  // longer than any line that is read
  };
  for (const auto& c : cases) {
    ::setenv("PINENTRY_PIN", c.line_pin.c_str(), 1);
    const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
    if (c.size != 0) {
      ASSERT_TRUE(pin.has_value()) << c.line_pin.size() << ": " << pin.error().detail;
      EXPECT_EQ((*pin)->size(), c.size);
    } else {
      ASSERT_FALSE(pin.has_value()) << c.line_pin.size();
      EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
      // 256 characters, one over the limit, and 5000 must give the same message, although the
      // latter doesn't fit in a line.
      EXPECT_EQ(pin.error().detail, "GETPIN: PIN longo demais");
    }
  }
}

TEST_F(PinentryLimits, AnOverlongLineIsNoAnswer) {
  ::setenv("PINENTRY_ANSWER", "long-status", 1);
  const auto pin = ask_pin(prompt_, kScriptedPinentry.c_str());
  ASSERT_FALSE(pin.has_value());
  EXPECT_EQ(pin.error().failure, PinFailure::unavailable);
  // An overlong line that carries no PIN gets a different message from an overlong PIN, though the
  // failure kind is the same.
  EXPECT_EQ(pin.error().detail, "GETPIN: linha longa demais do programa pinentry");
}

TEST(AssuanEscape, EscapesOnlyPercentCarriageReturnAndLineFeed) {
  // Percent signs produced by escaping must not be escaped again: a carriage return becomes "%0D",
  // not "%250D". The trailing space and the bytes of the accented letter stay as they are.
  EXPECT_EQ(assuan_escape("a%b\r\nç "), "a%25b%0D%0Aç ");
  EXPECT_EQ(assuan_escape(""), "");
}

}  // namespace
}  // namespace veltrano::certsource
