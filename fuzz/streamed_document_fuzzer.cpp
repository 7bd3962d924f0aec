// A frame body read as the host reads it, its document decoded while it arrives in pieces of
// the size the first byte chooses, against the same body decoded whole: the decoder's error,
// the request's members and the document (or its error) must be the same.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "fake_console.h"
#include "fuzz_check.h"
#include "host/document_signing.h"
#include "protocol/framing.h"
#include "protocol/request_decoder.h"

namespace {

struct Outcome {
  std::string decode_error;
  std::string id, action;
  std::optional<std::string> thumbprint;
  std::optional<veltrano::Result<veltrano::Bytes>> document;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcome_of(std::expected<veltrano::Request, std::string> request) {
  Outcome outcome;
  if (!request) {
    outcome.decode_error = std::move(request.error());
    return outcome;
  }
  outcome.id = request->id;
  outcome.action = request->action;
  outcome.thumbprint = request->thumbprint;
  if (request->pdf_base64) outcome.document = veltrano::decode_document(std::move(*request->pdf_base64));
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} * 7 + 1;
  const veltrano::ByteView body(data + 1, size - 1);

  veltrano::Bytes frame(4 + body.size());
  for (std::size_t i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(body.size() >> (8 * i));
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  fake::FakeConsole console;
  console.set_stdin(frame, piece);
  auto message = veltrano::read_message(console, 64);
  FUZZ_CHECK(message.has_value());

  FUZZ_CHECK(outcome_of(veltrano::decode_request(std::move(*message))) == outcome_of(veltrano::decode_request(body)));
  return 0;
}
