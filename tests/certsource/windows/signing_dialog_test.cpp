/*
 * Checks how the browser's window handle is read from the command line and how the signing
 * confirmation is shown and answered. The handle becomes the owner of a task dialog; without a
 * usable one the dialog has no owner and is topmost instead. The fake console is given its status
 * and button before the call and records every dialog it was asked to show. Consent needs both a
 * successful status and the sign button, and other outcomes come back as errors.
 */
#include "certsource/windows/signing_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"

namespace veltrano::certsource {
namespace {

TEST(ParentWindow, IsTheDecimalHandleChromeAndEdgePass) {
  // The whole value must be a decimal number that fits a handle, otherwise the result is 0,
  // meaning no window. "12ab" is not read as 12, and the 23-digit value overflows 64 bits.
  const struct {
    std::vector<std::string> arguments;
    platform::WindowHandle window;
  } cases[] = {
      {{"chrome-extension://eihepemionhdngjedjgdadgiapjappbb/", "--parent-window=6620"}, 6620},
      {{"--parent-window=0"}, 0},
      {{"C:\\\\manifest.json", "assinador@veltrano.example"}, 0},  // Firefox names none
      {{}, 0},
      {{"--parent-window="}, 0},
      {{"--parent-window=12ab"}, 0},
      {{"--parent-window=-5"}, 0},
      {{"--parent-window=99999999999999999999999"}, 0},
  };
  for (const auto& c : cases) {
    // back() on an empty vector is undefined, so the case without arguments prints an empty text.
    EXPECT_EQ(parent_window(c.arguments), c.window) << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

TEST(SigningDialog, AsksInFrontOfTheBrowserWithCancelAsTheDefault) {
  fake::FakePlatform fake;
  fake.console.task_dialog_button = kSignButtonId;
  platform::Platform platform = fake.platform();

  ASSERT_TRUE(ask_signing_confirmation(platform, 6620, "Site: https://exemplo.com.br").has_value());

  ASSERT_EQ(fake.console.task_dialogs.size(), 1u);
  const platform::TaskDialogConfig& dialog = fake.console.task_dialogs[0];
  EXPECT_EQ(dialog.owner, 6620u);
  EXPECT_EQ(dialog.flags, 0x1008u);  // cancellable, placed over the browser's window
  EXPECT_FALSE(dialog.topmost);
  EXPECT_EQ(dialog.title, u"Assinador veltrano");
  EXPECT_EQ(dialog.content, u"Site: https://exemplo.com.br");
  ASSERT_EQ(dialog.buttons.size(), 2u);
  EXPECT_EQ(dialog.buttons[0].id, kSignButtonId);
  EXPECT_EQ(dialog.buttons[0].text, u"Assinar");
  EXPECT_EQ(dialog.buttons[1].id, 2);
  EXPECT_EQ(dialog.buttons[1].text, u"Cancelar");
  // Enter pressed without reading picks button 2, which signs nothing.
  EXPECT_EQ(dialog.default_button, 2);
}

TEST(SigningDialog, WithoutABrowserWindowItStandsOnTop) {
  fake::FakePlatform fake;
  fake.console.task_dialog_button = kSignButtonId;
  platform::Platform platform = fake.platform();

  ASSERT_TRUE(ask_signing_confirmation(platform, 0, "?").has_value());

  ASSERT_EQ(fake.console.task_dialogs.size(), 1u);
  // 0x1008 without 0x1000: there is no owner to be placed over.
  EXPECT_EQ(fake.console.task_dialogs[0].flags, 0x0008u);
  EXPECT_TRUE(fake.console.task_dialogs[0].topmost);
}

TEST(SigningDialog, AHandleThatNamesNoWindowLeavesItOnTop) {
  fake::FakePlatform fake;
  platform::Platform platform = fake.platform();

  ASSERT_TRUE(ask_signing_confirmation(platform, 1234567, "?").has_value());

  // A single dialog shows that the bad handle was dropped beforehand, not after a failed attempt.
  ASSERT_EQ(fake.console.task_dialogs.size(), 1u);
  EXPECT_EQ(fake.console.task_dialogs[0].owner, 0u);
  EXPECT_TRUE(fake.console.task_dialogs[0].topmost);
}

TEST(SigningDialog, AnOwnerThatCannotHoldTheDialogLeavesItOnTop) {
  // The fake answers every call alike: the first fails because of its owner, and the retry is
  // what the user then answers.
  fake::FakePlatform fake;
  fake.console.task_dialog_result = static_cast<platform::Hresult>(0x80070578u);  // invalid window handle
  // The sign button is set so that the error at the end can only come from the failed status: a
  // button reported with a failure is no consent.
  fake.console.task_dialog_button = kSignButtonId;
  platform::Platform platform = fake.platform();

  const Result<void> answer = ask_signing_confirmation(platform, 6620, "?");

  // Exactly two: the retry without an owner happens once, and its failure is final.
  ASSERT_EQ(fake.console.task_dialogs.size(), 2u);
  EXPECT_EQ(fake.console.task_dialogs[0].owner, 6620u);
  EXPECT_EQ(fake.console.task_dialogs[1].owner, 0u);
  EXPECT_TRUE(fake.console.task_dialogs[1].topmost);
  EXPECT_FALSE(answer.has_value());  // the retry failed too
}

// A successful status with any button other than the sign button tried here is a cancellation,
// even the unknown 0. A failed status gives SIGN_FAILED with the code in hexadecimal, so a dialog
// that could not be shown is not mistaken for the user's refusal.
TEST(SigningDialog, EveryOtherAnswerSignsNothing) {
  const struct {
    const char* name;
    platform::Hresult status;
    std::int32_t pressed;
    HostError error;
  } cases[] = {
      {"Cancelar, Escape or the close button", 0, 2, {"CANCELLED", "assinatura cancelada pelo usuário"}},
      {"an unknown button", 0, 0, {"CANCELLED", "assinatura cancelada pelo usuário"}},
      {"no task dialog in this comctl32",
       static_cast<platform::Hresult>(0x80004001u),
       0,
       {"SIGN_FAILED", "não foi possível pedir a confirmação da assinatura: 0x80004001"}},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fake;
    fake.console.task_dialog_result = c.status;
    fake.console.task_dialog_button = c.pressed;
    platform::Platform platform = fake.platform();

    const Result<void> answer = ask_signing_confirmation(platform, 6620, "?");

    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace veltrano::certsource
