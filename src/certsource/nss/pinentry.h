#pragma once

// Asks the user for a PIN through pinentry, the standard PIN prompt of Linux desktops, speaking
// its Assuan protocol on the program's standard input and output. The program is `pinentry`
// as found on PATH (Debian's alternatives choose among pinentry-gnome3, -qt, -curses); nothing
// in a request can choose another.

#include <expected>
#include <memory>
#include <string>

#include "certsource/nss/secret_text.h"

namespace veltrano::certsource {

// How long a prompt waits for the user before it counts as not answered.
inline constexpr unsigned kPromptTimeoutSeconds = 120;

struct PinPrompt {
  std::string title;
  std::string description;
  std::string prompt;
  unsigned timeout_seconds = kPromptTimeoutSeconds;
};

// A question with two answers; the cancel button is pinentry's default for CONFIRM, so a stray
// Enter answers no.
struct ConfirmPrompt {
  std::string title;
  std::string description;
  std::string ok_button;
  std::string cancel_button;
  unsigned timeout_seconds = kPromptTimeoutSeconds;
};

enum class PinFailure { cancelled, timed_out, unavailable };

struct PinentryError {
  PinFailure failure = PinFailure::unavailable;
  std::string detail;  // what went wrong, for the unavailable case
};

inline constexpr const char* kPinentryProgram = "pinentry";

// Runs `program` (looked up on PATH), shows the prompt and returns the PIN typed.
std::expected<std::unique_ptr<SecretText>, PinentryError> ask_pin(const PinPrompt& prompt,
                                                                  const char* program = kPinentryProgram);

// Runs `program`, shows the question and returns whether the user pressed the OK button.
// Refusing is PinFailure::cancelled, a prompt left until its time ran out PinFailure::timed_out.
std::expected<void, PinentryError> ask_confirmation(const ConfirmPrompt& prompt,
                                                    const char* program = kPinentryProgram);

// The text with '%', CR and LF written as %XX, as an Assuan command's parameter needs.
std::string assuan_escape(const std::string& text);

}  // namespace veltrano::certsource
