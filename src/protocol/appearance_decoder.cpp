/*
 * Walks the text of a JSON object member by member and fills an Appearance from the members it
 * knows. For each member it reads the key, lets the reader skip the value and cuts that value out
 * as raw text; helpers then parse the slice with a reader of their own and accept it only as one
 * whole value of the wanted type. The same slice is quoted when the value is refused. Quotes,
 * commas and colons are stepped over untested, so the syntax must have been checked before. A
 * second walk with the same steps finds the first name that is not in the list.
 */
#include "protocol/appearance_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "protocol/base64.h"
#include "protocol/json_reader.h"

namespace veltrano {
namespace {

// Values are quoted in messages at most this long: an image's Base64 would drown the message.
constexpr std::size_t kQuotedValueLimit = 60;

// The members decode_appearance reads; any other is skipped, or refused in a strict request.
constexpr std::array<std::string_view, 4> kAppearanceMembers = {"page", "rect", "text", "image_base64"};

// A stamp's text is a few lines; a longer one only costs time to fit into the box.
constexpr std::size_t kMaxTextCharacters = 2000;

// A view of the same bytes, not a copy: the text must stay alive while a reader uses it.
ByteView bytes_of(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string quoted(std::string_view raw) {
  if (raw.size() <= kQuotedValueLimit) return std::string(raw);
  return std::string(raw.substr(0, kQuotedValueLimit)) + "…";
}

std::unexpected<HostError> wrong_value(std::string_view member, std::string_view expected,
                                       std::string_view raw) {
  return fail(kBadRequest, "appearance." + std::string(member) + " deve ser " + std::string(expected) +
                               ": recebido " + quoted(raw));
}

// Unicode code points: the UTF-8 bytes that do not continue a character.
std::size_t code_points(std::string_view utf8) {
  std::size_t count = 0;
  // A continuation byte is 10xxxxxx, so the mask leaves 0x80 for it: the two bytes C3 A9 of "é"
  // count once.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The number that is the whole of `raw`, or nullopt for anything else.
std::optional<json::Number> whole_number(std::string_view raw) {
  json::Reader reader(bytes_of(raw));
  const bool negative = reader.peek_or_null() == '-';
  // A lone "-" has no second byte; the 0 used in its place fails the digit test below.
  const std::uint8_t first =
      negative ? static_cast<std::uint8_t>(raw.size() > 1 ? raw[1] : 0) : reader.peek_or_null();
  if (first < '0' || first > '9') return std::nullopt;
  // The parser gets the sign as a flag and starts at the first digit, so the minus is eaten first.
  if (negative) reader.eat();
  auto number = reader.parse_number(!negative);
  // Text left over after the number refuses the whole value, as in "12x".
  if (!number || reader.peek()) return std::nullopt;
  return *number;
}

std::optional<double> as_double(const json::Number& number) {
  if (const auto* u = std::get_if<std::uint64_t>(&number)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&number)) return static_cast<double>(*i);
  const double value = std::get<double>(number);
  // An infinity or a NaN must not get into the coordinates of a rectangle.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The string that is the whole of `raw`, escapes resolved, or nullopt for anything else.
std::optional<std::string> whole_string(std::string_view raw) {
  json::Reader reader(bytes_of(raw));
  if (reader.peek_or_null() != '"') return std::nullopt;
  reader.eat();
  auto text = reader.parse_string();
  if (!text || reader.peek()) return std::nullopt;
  return std::move(*text);
}

// The four numbers of `raw` when it is an array of exactly four numbers.
std::optional<std::array<double, 4>> four_numbers(std::string_view raw) {
  json::Reader reader(bytes_of(raw));
  if (reader.peek_or_null() != '[') return std::nullopt;
  reader.eat();
  std::array<double, 4> numbers{};
  std::size_t count = 0;
  for (;;) {
    const auto next = reader.skip_whitespace();
    if (!next) return std::nullopt;
    if (*next == ']') break;
    if (*next == ',') {
      reader.eat();
      reader.skip_whitespace();
    }
    const std::size_t start = reader.offset();
    // Steps over a value of any kind; whole_number then refuses what is not a number, such as the
    // inner list of [1, [2], 3, 4].
    if (!reader.skip_value()) return std::nullopt;
    // A fifth value is refused here, before it could be stored past the end of the array.
    if (count == numbers.size()) return std::nullopt;
    const auto number = whole_number(raw.substr(start, reader.offset() - start));
    const auto value = number ? as_double(*number) : std::nullopt;
    if (!value) return std::nullopt;
    numbers[count++] = *value;
  }
  // Catches lists that are too short: [1, 2, 3] leaves the loop with a count of 3.
  if (count != numbers.size()) return std::nullopt;
  return numbers;
}

}  // namespace

Result<Appearance> decode_appearance(std::string_view json) {
  json::Reader reader(bytes_of(json));
  if (reader.peek_or_null() != '{') {
    return fail(kBadRequest, "appearance deve ser um objeto ou null: recebido " + quoted(json));
  }
  reader.eat();
  Appearance appearance;
  // One flag for each known name, at the name's position in kAppearanceMembers.
  std::array<bool, kAppearanceMembers.size()> seen{};
  for (;;) {
    auto next = reader.skip_whitespace();
    if (!next) break;
    if (*next == '}') break;
    if (*next == ',') {
      reader.eat();
      reader.skip_whitespace();
    }
    reader.eat();  // the key's quotation mark
    auto key = reader.parse_string();
    if (!key) return fail(kBadRequest, "appearance: " + key.error().message);
    reader.skip_whitespace();
    reader.eat();  // the colon
    reader.skip_whitespace();
    const std::size_t start = reader.offset();
    if (auto skipped = reader.skip_value(); !skipped)
      return fail(kBadRequest, "appearance: " + skipped.error().message);
    // The reader runs over the bytes of `json` itself, so its offsets index `json` too: in
    // {"page": 3} the value starts at 9 and ends at 10, which gives "3".
    const std::string_view raw = json.substr(start, reader.offset() - start);

    const auto known = std::ranges::find(kAppearanceMembers, *key);
    // Unknown members leave before the test for repeats, so they may occur more than once.
    if (known == kAppearanceMembers.end()) continue;
    bool& seen_member = seen[static_cast<std::size_t>(known - kAppearanceMembers.begin())];
    if (seen_member) return fail(kBadRequest, "appearance." + *key + " repetido");
    seen_member = true;
    // Null is skipped only after the member is marked as seen: {"page": null, "page": 1} is still
    // a repeat.
    if (raw == "null") continue;

    if (*key == "page") {
      appearance.page_given = true;
      const auto number = whole_number(raw);
      const auto* u = number ? std::get_if<std::uint64_t>(&*number) : nullptr;
      const auto* i = number ? std::get_if<std::int64_t>(&*number) : nullptr;
      // The upper limit keeps the cast from wrapping: 9223372036854775808 would turn into a
      // negative page. A number held as a double matches neither branch and is refused.
      if (u != nullptr && *u != 0 && *u <= static_cast<std::uint64_t>(INT64_MAX)) {
        appearance.page = static_cast<std::int64_t>(*u);
      } else if (i != nullptr && *i != 0) {
        appearance.page = *i;
      } else {
        return wrong_value("page", "um número inteiro diferente de 0 (1 é a primeira página, -1 a última)",
                           raw);
      }
    } else if (*key == "rect") {
      auto rect = four_numbers(raw);
      if (!rect) return wrong_value("rect", "uma lista de 4 números [x, y, largura, altura]", raw);
      appearance.rect = *rect;
    } else if (*key == "text") {
      auto text = whole_string(raw);
      if (!text) return wrong_value("text", "um texto", raw);
      // Counted after the escapes are resolved, so an escaped line break is one character; exactly
      // 2,000 still pass.
      if (code_points(*text) > kMaxTextCharacters) {
        return fail(kBadRequest,
                    "appearance.text: mais de " + std::to_string(kMaxTextCharacters) + " caracteres");
      }
      appearance.text = std::move(*text);
    } else {
      // Reached by elimination, for image_base64 alone. A name added to kAppearanceMembers needs
      // its own branch above, or its value would be decoded as the image.
      auto text = whole_string(raw);
      if (!text) return wrong_value("image_base64", "um texto em Base64", raw);
      auto image = base64_decode(*text);
      if (!image) return fail(kBadRequest, "appearance.image_base64: base64 inválido: " + image.error());
      appearance.image = std::move(*image);
    }
  }
  return appearance;
}

std::optional<std::string> first_unknown_appearance_member(std::string_view json) {
  json::Reader reader(bytes_of(json));
  if (reader.peek_or_null() != '{') return std::nullopt;
  reader.eat();
  for (;;) {
    auto next = reader.skip_whitespace();
    if (!next || *next == '}') return std::nullopt;
    if (*next == ',') {
      reader.eat();
      reader.skip_whitespace();
    }
    reader.eat();  // the key's quotation mark
    auto key = reader.parse_string();
    // A key or value that cannot be read ends the search without a name; decode_appearance turns
    // the same failure into an error.
    if (!key) return std::nullopt;
    reader.skip_whitespace();
    reader.eat();  // the colon
    reader.skip_whitespace();
    if (!reader.skip_value()) return std::nullopt;
    // Tested only after the value has been skipped, so the reader stands at the next member when
    // the name is known.
    if (std::ranges::find(kAppearanceMembers, *key) == kAppearanceMembers.end()) return std::move(*key);
  }
}

}  // namespace veltrano
