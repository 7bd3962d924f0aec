// The appearance decoder on arbitrary text that is one JSON value (the request decoder checks
// the syntax before it hands the member over), and the stamp's text fitting on what it decodes.
// A refusal is BAD_REQUEST about the appearance; a decoded text holds at most 2,000 characters,
// and when it fits a box every line is within the box's width and the lines hold the text's
// characters in order (spaces and line feeds aside).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "pades/appearance/stamp_layout.h"
#include "pades/appearance/win_ansi_text.h"
#include "protocol/appearance_decoder.h"
#include "protocol/json_reader.h"

namespace {

std::string without_breaks(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\n') kept += c;
  }
  return kept;
}

void check_fitting(const std::string& utf8, double width, double height) {
  const std::string text = veltrano::pades::win_ansi_from_utf8(utf8);
  const auto layout = veltrano::pades::fit_text(text, width, height);
  if (!layout) return;
  FUZZ_CHECK(layout->font_size >= veltrano::pades::kSmallestFontSize &&
             layout->font_size <= veltrano::pades::kLargestFontSize);
  std::string joined;
  for (const auto& line : layout->lines) {
    FUZZ_CHECK(veltrano::pades::helvetica_text_width(line, layout->font_size) <= width);
    joined += line;
  }
  FUZZ_CHECK(without_breaks(joined) == without_breaks(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veltrano::json::Reader reader(veltrano::ByteView(data, size));
  if (!reader.skip_whitespace()) return 0;
  const std::size_t start = reader.offset();
  if (!reader.skip_value()) return 0;
  const std::size_t end = reader.offset();
  if (reader.skip_whitespace()) return 0;  // something after the value
  const std::string_view raw(reinterpret_cast<const char*>(data) + start, end - start);
  if (raw == "null") return 0;  // absent: never decoded

  const auto appearance = veltrano::decode_appearance(raw);
  if (!appearance) {
    FUZZ_CHECK(appearance.error().code == std::string(veltrano::kBadRequest));
    FUZZ_CHECK(appearance.error().message.starts_with("appearance"));
    return 0;
  }
  if (!appearance->text) return 0;
  const std::string& text = *appearance->text;
  FUZZ_CHECK(std::count_if(text.begin(), text.end(),
                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) <= 2000);
  // The default box's text area, and the one the request's rectangle gives when it has one.
  check_fitting(text, 176, 46);
  if (appearance->rect) {
    const auto& rect = *appearance->rect;
    if (rect[2] > 0 && rect[3] > 0 && rect[2] < 1e5 && rect[3] < 1e5) check_fitting(text, rect[2], rect[3]);
  }
  return 0;
}
