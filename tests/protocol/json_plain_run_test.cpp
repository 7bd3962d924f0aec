#include "protocol/json_plain_run.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrano::json {
namespace {

std::size_t run(const std::string& text) {
  return plain_run(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
std::size_t ascii_run(const std::string& text) {
  return plain_ascii_run(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Each stopping byte at every position of a long text (inside a word, at its edges, in the
// tail), amid the bytes next to the stoppers in value, which must not stop the run.
TEST(PlainRun, StopsAtTheFirstByteThatNeedsEscapingWhereverItIs) {
  const std::string near_misses = std::string("\x20\x21\x23\x5B\x5D\x7F", 6) + "AZaz09+/=";
  std::string filler;
  // Long enough for the 64-byte steps, with a tail for the narrower ones.
  while (filler.size() < 300) filler += near_misses;
  filler.resize(300);
  ASSERT_EQ(run(filler), filler.size());
  ASSERT_EQ(ascii_run(filler), filler.size());

  const struct {
    char byte;
    bool stops_plain;
  } stoppers[] = {{'\0', true}, {'\x01', true}, {'\x1F', true}, {'"', true}, {'\\', true},
                  {'\x80', false}, {'\xC3', false}, {'\xFF', false}};
  for (const auto& stopper : stoppers) {
    for (std::size_t at = 0; at < filler.size(); ++at) {
      std::string text = filler;
      text[at] = stopper.byte;
      text[filler.size() - 1] = '"';  // a later stopper must not be the one found
      EXPECT_EQ(ascii_run(text), at) << int(stopper.byte) << " at " << at;
      EXPECT_EQ(run(text), stopper.stops_plain ? at : filler.size() - 1) << int(stopper.byte) << " at " << at;
    }
  }
  EXPECT_EQ(run(""), 0u);
}

}  // namespace
}  // namespace veltrano::json
