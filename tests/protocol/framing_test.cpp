#include "protocol/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fake_console.h"
#include "protocol/json_writer.h"
#include "frame_bytes.h"

namespace veltrano {
namespace {

std::string as_text(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ReadMessage, ReadsTheBodyWhateverThePiecesItArrivesIn) {
  const std::string body = R"({"id":"1","action":"getStatus"})";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, SIZE_MAX}) {
    fake::FakeConsole console;
    console.set_stdin(frame(body), piece);
    const auto read = read_message(console);
    ASSERT_TRUE(read.has_value()) << piece;
    EXPECT_EQ(as_text(read->bytes()), body) << piece;
  }
}

TEST(ReadMessage, LengthIsLittleEndianAndLineFeedsAreJustBytes) {
  fake::FakeConsole console;
  console.set_stdin({0x0A, 0, 0, 0, '\n', '\r', '\n', 'a', 'b', 'c', 'd', 'e', 'f', '\n'});
  const auto read = read_message(console);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(as_text(read->bytes()), "\n\r\nabcdef\n");
}

TEST(ReadMessage, EmptyBody) {
  fake::FakeConsole console;
  console.set_stdin({0, 0, 0, 0});
  const auto read = read_message(console);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->bytes().empty());
}

TEST(ReadMessage, ReadsOnlyTheFirstFrame) {
  ByteVector input = frame("first");
  const ByteVector second = frame("second");
  input.insert(input.end(), second.begin(), second.end());
  fake::FakeConsole console;
  console.set_stdin(input);
  const auto read = read_message(console);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(as_text(read->bytes()), "first");
  EXPECT_EQ(console.stdin_bytes_read, 4u + 5u);
}

TEST(ReadMessage, NoMessageWhenTheInputEndsOrFailsInsideTheFrame) {
  const ByteVector whole = frame("body");
  for (std::size_t kept = 0; kept < whole.size(); ++kept) {
    for (const bool fails : {false, true}) {
      fake::FakeConsole console;
      console.set_stdin(ByteVector(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)));
      console.fail_after_chunks = fails;
      EXPECT_FALSE(read_message(console).has_value()) << kept << " bytes, read failure " << fails;
    }
  }
}

// The body buffer is obtained before any of it is read; for the largest length accepted that is
// address space, not memory, and the input ending early still just means no message.
TEST(ReadMessage, LargestAnnouncedLengthThenEndOfInput) {
  static_assert(kMaxRequestSize == 0x05000000);
  fake::FakeConsole console;
  console.set_stdin({0x00, 0x00, 0x00, 0x05, '{'});
  const auto read = read_message(console);
  ASSERT_FALSE(read.has_value());
  EXPECT_FALSE(read.error().refusal);
  EXPECT_EQ(console.stdin_bytes_read, 5u);
  // No single read is offered the whole buffer.
  for (const std::size_t size : console.read_sizes) EXPECT_LE(size, std::size_t{1} << 20);
}

// Over 80 MiB (Firefox sends 64 MiB and a byte of JSON at most), the prefix alone is read and
// the refusal names the length and the limit.
TEST(ReadMessage, LongerFramesAreRefusedFromTheirPrefix) {
  const struct {
    ByteVector prefix;
    const char* refusal;
  } cases[] = {
      {{0x01, 0x00, 0x00, 0x05}, "pedido de 83886081 bytes maior que o limite de 83886080 bytes"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "pedido de 4294967295 bytes maior que o limite de 83886080 bytes"},
  };
  for (const auto& c : cases) {
    ByteVector input = c.prefix;
    input.insert(input.end(), {'{', '}'});
    fake::FakeConsole console;
    console.set_stdin(input);
    const auto read = read_message(console);
    ASSERT_FALSE(read.has_value()) << c.refusal;
    EXPECT_EQ(read.error().refusal, c.refusal);
    EXPECT_EQ(console.stdin_bytes_read, 4u);
  }
}

// A body of several megabytes is read in pieces of at most a megabyte, however the input
// arrives, and comes back whole and in order.
TEST(ReadMessage, ReadsALargeBodyAcrossPieces) {
  std::string body(5 * (std::size_t{1} << 19) + 3, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
  for (const std::size_t piece : {std::size_t{65537}, std::size_t{3} << 20}) {
    fake::FakeConsole console;
    console.set_stdin(frame(body), piece);
    const auto read = read_message(console);
    ASSERT_TRUE(read.has_value()) << piece;
    EXPECT_TRUE(as_text(read->bytes()) == body) << piece;
    EXPECT_EQ(console.stdin_bytes_read, 4 + body.size());
    for (const std::size_t size : console.read_sizes) EXPECT_LE(size, std::size_t{1} << 20);
  }
}

// The body's buffer is handed over as it is, not copied.
TEST(ReadMessage, BodyHandsOverItsBuffer) {
  fake::FakeConsole console;
  console.set_stdin(frame("body"));
  auto read = read_message(console);
  ASSERT_TRUE(read.has_value());
  const std::uint8_t* memory = read->bytes().data();
  const Bytes taken = std::move(*read).take_bytes();
  EXPECT_EQ(taken.data(), memory);
  EXPECT_EQ(as_text(taken), "body");
}

TEST(WriteMessage, WritesPrefixThenTextThenFlushes) {
  fake::FakeConsole console;
  json::Value response = json::Value::object();
  response.set("version", "0.2.4").set("ok", true).set("id", "7");
  ASSERT_TRUE(write_message(console, MeasuredResponse(std::move(response))));
  EXPECT_EQ(console.stdout_bytes, frame(R"({"id":"7","ok":true,"version":"0.2.4"})"));
  EXPECT_EQ(console.stdout_bytes[0], 0x26);
  EXPECT_EQ(console.calls, (std::vector<std::string>{"write_stdout", "write_stdout", "flush_stdout"}));
}

TEST(WriteMessage, PrefixCountsBytesNotCharacters) {
  fake::FakeConsole console;
  ASSERT_TRUE(write_message(console, MeasuredResponse(json::Value("\xC3\xA7\xC3\xA3"))));
  EXPECT_EQ(console.stdout_bytes, (ByteVector{6, 0, 0, 0, '"', 0xC3, 0xA7, 0xC3, 0xA3, '"'}));
}

// Large responses go out in pieces (gathered small ones, long runs straight from the value):
// whatever the lengths around the gathering buffer's size, the bytes are those of the text.
TEST(WriteMessage, LargeResponsesAreTheSameBytesAsTheirText) {
  for (const std::size_t length : {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
    std::string run(length, 'A');
    run[length / 2] = '\n';  // an escape in the middle splits the run in two
    json::Value response = json::Value::object();
    response.set("a", std::string(70000, 'b')).set("id", "7").set("signed_pdf_base64", run).set("z", "\x01");
    fake::FakeConsole console;
    ASSERT_TRUE(write_message(console, MeasuredResponse(json::Value(response)))) << length;
    EXPECT_EQ(console.stdout_bytes, frame(json::write_json(response))) << length;
  }
}

TEST(WriteMessage, StopsAtTheFirstFailure) {
  fake::FakeConsole console;
  console.write_fails = true;
  EXPECT_FALSE(write_message(console, MeasuredResponse(json::Value::object())));
  EXPECT_EQ(console.calls, std::vector<std::string>{"write_stdout"});

  fake::FakeConsole flushing;
  flushing.flush_fails = true;
  EXPECT_FALSE(write_message(flushing, MeasuredResponse(json::Value::object())));
}

}  // namespace
}  // namespace veltrano
