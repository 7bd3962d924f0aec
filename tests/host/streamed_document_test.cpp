// A document decoded from its Base64 while the frame arrives: the request and the document (or
// the error) must be exactly those of the same body read whole, whatever the frame's pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fake_console.h"
#include "frame_bytes.h"
#include "host/document_signing.h"
#include "protocol/base64.h"
#include "protocol/framing.h"
#include "protocol/request_decoder.h"

namespace veltrano {
namespace {

Bytes random_bytes(std::size_t size) {
  std::mt19937 generator(static_cast<std::uint32_t>(size));
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// What the host makes of a request: the decoder's error, or the document pdf_base64 decodes to
// (or its error) beside the request's other members.
struct Outcome {
  std::string decode_error;
  Result<Bytes> document = Bytes{};
  std::string id, action;
  std::optional<std::string> thumbprint;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "decode_error=" << o.decode_error << " id=" << o.id << " action=" << o.action << " document=";
  if (o.document) *out << o.document->size() << " bytes";
  else *out << o.document.error().code << ": " << o.document.error().message;
}

Outcome outcome_of(std::expected<Request, std::string> request) {
  Outcome outcome;
  if (!request) {
    outcome.decode_error = request.error();
    return outcome;
  }
  outcome.id = request->id;
  outcome.action = request->action;
  outcome.thumbprint = request->thumbprint;
  if (request->pdf_base64) outcome.document = decode_document(std::move(*request->pdf_base64));
  return outcome;
}

Outcome read_whole(const std::string& body) {
  return outcome_of(decode_request(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
}

Outcome read_streamed(const std::string& body, std::size_t piece) {
  fake::FakeConsole console;
  console.set_stdin(frame(body), piece);
  auto message = read_message(console, 4096);
  if (!message) {
    Outcome unread;
    unread.decode_error = "unread";
    return unread;
  }
  return outcome_of(decode_request(std::move(*message)));
}

std::string text_of(std::size_t size) { return base64_encode(random_bytes(size)); }

std::string with(std::string text, std::size_t at, const std::string& inserted) {
  return text.insert(std::min(at, text.size()), inserted);
}

TEST(StreamedDocument, DecodesAsTheWholeBodyDoes) {
  const std::string long_text = text_of(200'000);  // 266 668 symbols: several 64 KiB pieces
  const std::string texts[] = {
      "",
      text_of(1),
      text_of(2),
      text_of(3),
      text_of(48'000),  // 64 000 symbols, just under a piece
      text_of(49'152),  // 65 536 symbols: a piece exactly
      long_text,
      // Texts the start of which decodes and the rest of which fails, or passes, as a whole.
      with(long_text, 0, " "),
      with(long_text, 1, " "),
      with(long_text, 65'535, "*"),
      with(long_text, 65'536, "*"),
      with(long_text, 131'073, "-"),
      long_text.substr(0, long_text.size() - 1),  // padding missing
      long_text.substr(0, 100'001),               // one symbol too many
      with(long_text, 100'000, "="),              // padding inside
      with(long_text, 100'000, "\\/"),            // an escape, resolved before decoding
      with(long_text, 70'000, "\\u0041"),
      with(long_text, 70'000, "\xC3\xA7"),        // not ASCII
      with(long_text, 70'000, "\x01"),            // a control byte: the JSON is wrong
      text_of(3).substr(0, 3) + "A",              // unused bits set in the last symbol
  };
  const auto shapes = [](const std::string& t) {
    return std::vector<std::string>{
        R"({"id":"1","action":"signPdf","pdf_base64":")" + t + R"(","thumbprint":"ab"})",
        R"({"id":"1","action":"signPdf","thumbprint":"ab","pdf_base64":")" + t + R"("})",
        "{ \"id\" : \"1\" , \"action\":\"signPdf\",\n \"pdf_base64\" :\n \"" + t + "\" }",
        // The text after another member longer than a piece.
        R"({"id":"1","x":")" + std::string(70'000, 'a') + R"(","action":"signPdf","pdf_base64":")" + t + R"("})",
        // Not the top-level member: nothing is decoded early, and the member is skipped.
        R"({"id":"1","action":"signPdf","x":{"pdf_base64":")" + t + R"("},"y":[")" + t + R"("]})",
        R"({"id":"1","action":"signPdf","pdf\u005fbase64":")" + t + R"("})",
        // Errors after the text: their columns count the whole text.
        R"({"id":"1","action":"signPdf","pdf_base64":")" + t + R"(" "thumbprint":"ab"})",
        R"({"id":"1","action":"signPdf","pdf_base64":")" + t + R"(","pdf_base64":"x"})",
        R"({"id":"1","action":"signPdf","pdf_base64":")" + t + R"(",})",
        R"({"id":"1","action":"signPdf","pdf_base64":")" + t,  // the frame ends in the text
        R"({"action":"signPdf","pdf_base64":")" + t + R"("})",  // no id
        R"(["1","signPdf",")" + t + R"(","ab"])",
    };
  };
  for (const std::string& text : texts) {
    for (const std::string& body : shapes(text)) {
      const Outcome whole = read_whole(body);
      for (const std::size_t piece : {SIZE_MAX, std::size_t{997}, std::size_t{65'537}})
        EXPECT_EQ(read_streamed(body, piece), whole)
            << "text of " << text.size() << " bytes, piece " << piece << ", body starting " << body.substr(0, 80);
    }
  }
}

// The point of it: the body never holds the text, only what lies around it.
TEST(StreamedDocument, TheBodyHoldsOnlyWhatSurroundsTheText) {
  const Bytes document = random_bytes(1'000'000);
  const std::string body =
      R"({"id":"1","action":"signPdf","pdf_base64":")" + base64_encode(document) + R"(","thumbprint":"ab"})";
  fake::FakeConsole console;
  console.set_stdin(frame(body), 65'536);
  auto message = read_message(console, 4096);
  ASSERT_TRUE(message.has_value());
  ASSERT_TRUE(message->decoded_text().has_value());
  const DecodedTextStart& start = *message->decoded_text();
  EXPECT_EQ(start.at, body.find("pdf_base64") + 13);
  EXPECT_EQ(start.symbols, base64_encoded_size(document.size()) - 4);  // the padded group stays
  EXPECT_EQ(start.bytes, Bytes(document.begin(), document.end() - 1));
  EXPECT_GE(start.bytes.capacity() - start.bytes.size(), 4096u);  // room for the signature's update
  const std::string rest(message->bytes().begin(), message->bytes().end());
  EXPECT_EQ(rest, R"({"id":"1","action":"signPdf","pdf_base64":")" + base64_encode(document).substr(start.symbols) +
                      R"(","thumbprint":"ab"})");
}

}  // namespace
}  // namespace veltrano
