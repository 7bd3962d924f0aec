/*
 * Reads, checks and writes DER one element at a time. A DerReader walks a byte range and hands out
 * elements that are views into it, so the input must outlive them. The value checks take such an
 * element and judge its content alone. reencode_der joins both sides: it reads recursively, checks
 * values, sorts sets and writes through a DerWriter, which must be given the exact size
 * beforehand. Faults are returned as DerError values, with offsets in the whole message where a
 * position is known.
 */
#include "sign/der.h"

#include <algorithm>

namespace veltrano::sign {

namespace {

// Ties each universal number to its one permitted form: a constructed OCTET STRING (0x24) fails
// here, and so does a primitive SEQUENCE (0x10). Numbers not listed, such as 0 or 8, fail in both
// forms.
bool is_der_universal(std::uint8_t number, bool constructed) {
  switch (number) {
    case 16:
    case 17:
      return constructed;  // SEQUENCE and SET
    case 1: case 2: case 3: case 4: case 5: case 6: case 9: case 10: case 12:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 26: case 30:
      return !constructed;  // DER writes strings and the other simple types primitive only
    default:
      return false;
  }
}

// Counts the octets a long-form length needs: 300 (0x012C) gives 2. Zero gives 0, but the callers
// here handle lengths below 128 before they ask.
std::size_t length_octets(std::size_t length) {
  std::size_t count = 0;
  for (; length != 0; length >>= 8) ++count;
  return count;
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Both octets must be ASCII digits and lie inside the text; check_time makes sure of that before
// it calls time_fields.
int two_digits(ByteView text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// The month must be 1 to 12, because it indexes the table. By the leap rule 2000 has a 29 February
// and 1900 has none.
int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

DerResult<Tag> decode_tag(std::uint8_t octet, std::optional<std::size_t> position) {
  const std::uint8_t number = octet & 0x1F;
  // Tag numbers above 30 need the multi-octet form, which nothing we read uses.
  if (number == 0x1F) return std::unexpected(der_error(DerErrorKind::invalid_tag_number, position));
  // The top two bits are the class and the next one the constructed flag: 0xA0 splits into class
  // 2, constructed, number 0.
  const auto tag_class = static_cast<TagClass>(octet >> 6);
  const bool constructed = (octet & 0x20) != 0;
  if (tag_class == TagClass::universal && !is_der_universal(number, constructed)) {
    return std::unexpected(der_unsupported_tag(octet, position));
  }
  return Tag{tag_class, constructed, number};
}

DerReader::DerReader(ByteView input, std::size_t base_offset) : input_(input), base_(base_offset) {}

DerReader DerReader::contents_of(const DerElement& element) {
  return DerReader(element.content, element.content_offset);
}

std::optional<Tag> DerReader::peek_tag() const {
  if (at_end()) return std::nullopt;
  // The error is dropped here, so no position is passed. A caller that needs the reason gets it
  // from read_any, which decodes the same octet again.
  auto tag = decode_tag(input_[next_], std::nullopt);
  if (!tag) return std::nullopt;
  return *tag;
}

DerResult<DerElement> DerReader::read_any() {
  const std::size_t size = input_.size();
  const std::size_t start = next_;
  // Takes an end relative to this reader's range and reports it in whole-input offsets: the end
  // that was needed, the end there is, and the start of the element. A child that claims more than
  // its parent's content holds also ends here.
  auto incomplete = [&](std::size_t needed_end) {
    return std::unexpected(der_incomplete(base_ + needed_end, base_ + size, base_ + start));
  };
  if (start >= size) return incomplete(start + 1);
  auto tag = decode_tag(input_[start], base_ + start);
  if (!tag) return std::unexpected(tag.error());

  std::size_t cursor = start + 1;
  if (cursor >= size) return incomplete(cursor + 1);
  const std::uint8_t first = input_[cursor];
  const std::size_t length_position = base_ + cursor;
  ++cursor;
  std::size_t length = 0;
  if (first < 0x80) {
    length = first;
  } else if (first == 0x80) {
    return std::unexpected(der_error(DerErrorKind::indefinite_length, length_position));
  } else {
    const std::size_t count = first & 0x7F;
    // Four octets can hold more than kMaxDerLength, so more are never needed, and the shifts below
    // cannot overflow even a 32-bit size_t.
    if (count > 4) return std::unexpected(der_error(DerErrorKind::overlength, length_position));
    if (size - cursor < count) return incomplete(cursor + count);
    // Big-endian: 82 01 2C gives 300. 82 00 80 gives 128, which needs a single length octet and so
    // fails the shortest-form test below.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | input_[cursor + i];
    cursor += count;
    // The first refused length is 2^28, encoded as 84 10 00 00 00.
    if (length > kMaxDerLength) return std::unexpected(der_error(DerErrorKind::overflow, length_position));
    // The shortest form only: no leading zero octet, and the short form below 128.
    if (length < 0x80 || length_octets(length) != count) {
      return std::unexpected(der_error(DerErrorKind::non_minimal_length, length_position));
    }
  }
  // The cursor never passes size, so the subtraction cannot wrap, and a huge length cannot slip
  // through by overflowing a sum.
  if (size - cursor < length) return incomplete(cursor + length);

  DerElement element;
  element.tag = *tag;
  element.content = input_.subspan(cursor, length);
  element.encoding = input_.subspan(start, cursor + length - start);
  element.offset = base_ + start;
  element.content_offset = base_ + cursor;
  // The reader advances only at this point, so a failed read leaves it at the start of the same
  // element.
  next_ = cursor + length;
  return element;
}

DerResult<DerElement> DerReader::read(const Tag& expected) {
  // A wrong tag is reported before the element's length is looked at, and nothing is consumed. At
  // the end of the input or on a bad identifier octet, read_any below produces the fitting error.
  if (!at_end()) {
    auto tag = decode_tag(input_[next_], position());
    if (tag && *tag != expected) return std::unexpected(der_unexpected_tag(expected, *tag, position()));
  }
  return read_any();
}

DerResult<void> DerReader::expect_end() const {
  if (at_end()) return {};
  return std::unexpected(der_trailing_data(position(), input_.size() - next_));
}

DerResult<void> check_integer(const DerElement& element) {
  const ByteView c = element.content;
  if (c.empty()) return std::unexpected(der_tag_error(DerErrorKind::length, tags::integer, element.offset));
  // The first nine bits must not all be equal. 00 7F is refused since 7F alone says 127, while 00
  // 80 is 128 and needs its zero octet; likewise FF 80 is refused but FF 7F (-129) passes.
  if (c.size() > 1 && ((c[0] == 0x00 && c[1] < 0x80) || (c[0] == 0xFF && c[1] >= 0x80))) {
    return std::unexpected(der_tag_error(DerErrorKind::non_canonical, tags::integer, element.offset));
  }
  return {};
}

DerResult<bool> read_boolean_value(const DerElement& element) {
  if (element.content.size() != 1) {
    return std::unexpected(der_tag_error(DerErrorKind::length, tags::boolean, element.offset));
  }
  // BER takes any nonzero octet as true, DER only FF.
  switch (element.content[0]) {
    case 0x00: return false;
    case 0xFF: return true;
    default: return std::unexpected(der_tag_error(DerErrorKind::non_canonical, tags::boolean, element.offset));
  }
}

DerResult<void> check_object_identifier(const DerElement& element) {
  const ByteView c = element.content;
  // A set top bit means that more octets follow, so on the last octet it would leave a
  // subidentifier unfinished.
  if (c.empty() || (c.back() & 0x80) != 0) {
    return std::unexpected(der_error(DerErrorKind::malformed_oid, element.offset));
  }
  bool subidentifier_start = true;
  for (const std::uint8_t octet : c) {
    // A subidentifier never starts with a padding octet 0x80.
    if (subidentifier_start && octet == 0x80) {
      return std::unexpected(der_error(DerErrorKind::malformed_oid, element.offset));
    }
    subidentifier_start = (octet & 0x80) == 0;
  }
  return {};
}

DerResult<void> check_bit_string(const DerElement& element) {
  const ByteView c = element.content;
  if (c.empty()) return std::unexpected(der_tag_error(DerErrorKind::length, tags::bit_string, element.offset));
  // The first content octet counts the unused low bits of the last one. With no further octet
  // there are no bits to leave unused, so it must then be 0.
  const std::uint8_t unused = c[0];
  if (unused > 7 || (c.size() == 1 && unused != 0)) {
    return std::unexpected(der_tag_error(DerErrorKind::value, tags::bit_string, element.offset));
  }
  // The unused bits must be zero. With 3 unused the mask is 0x07, so a last octet of A8 passes and
  // A9 fails.
  if (unused != 0 && (c.back() & ((1u << unused) - 1)) != 0) {
    return std::unexpected(der_tag_error(DerErrorKind::non_canonical, tags::bit_string, element.offset));
  }
  return {};
}

DerResult<void> check_time(const DerElement& element) {
  const ByteView c = element.content;
  const bool generalized = element.tag == tags::generalized_time;
  const std::size_t size = generalized ? 15 : 13;
  if (c.size() != size) return std::unexpected(der_tag_error(DerErrorKind::length, element.tag, element.offset));
  // The digits must be proved before time_fields runs, since it does arithmetic on the octets
  // without checking them.
  if (c[size - 1] != 'Z' || !std::all_of(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(size - 1), is_digit)) {
    return std::unexpected(der_tag_error(DerErrorKind::value, element.tag, element.offset));
  }
  const platform::DateTime t = time_fields(c, generalized);
  // The month is tested first because days_in_month indexes its table with it. A leap second,
  // written as 60, is refused.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return std::unexpected(der_error(DerErrorKind::date_time, element.offset));
  }
  return {};
}

platform::DateTime time_fields(ByteView content, bool generalized) {
  platform::DateTime time;
  // Marks where the month starts, after a year of four or two digits; from there on both forms
  // have the same layout.
  std::size_t at = 0;
  if (generalized) {
    time.year = two_digits(content, 0) * 100 + two_digits(content, 2);
    at = 4;
  } else {
    const int yy = two_digits(content, 0);
    time.year = yy < 50 ? 2000 + yy : 1900 + yy;
    at = 2;
  }
  time.month = two_digits(content, at);
  time.day = two_digits(content, at + 2);
  time.hour = two_digits(content, at + 4);
  time.minute = two_digits(content, at + 6);
  time.second = two_digits(content, at + 8);
  return time;
}

std::size_t der_header_length(std::size_t content_length) {
  // One identifier octet and one length octet, plus the length's own octets from 128 on: 127 gives
  // 2, 128 gives 3 and 300 gives 4.
  return content_length < 0x80 ? 2 : 2 + length_octets(content_length);
}

DerWriter::DerWriter(std::size_t computed_length) {
  // Nothing we write comes near this; refuse rather than allocate for a runaway length.
  if (computed_length > 2 * kMaxDerLength) {
    // The buffer stays empty, so later writes are merely counted, and finish() reports the
    // overflow.
    overflow_ = true;
    return;
  }
  buffer_.resize(computed_length);
}

void DerWriter::byte(std::uint8_t value) {
  if (written_ < buffer_.size()) buffer_[written_] = value;
  ++written_;
}

void DerWriter::bytes(ByteView data) {
  // The first test keeps the subtraction from wrapping once written_ has passed the end. Data that
  // does not fit is left out whole, but still counted, so that finish() sees the mismatch.
  if (written_ <= buffer_.size() && data.size() <= buffer_.size() - written_) {
    std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(written_));
  }
  written_ += data.size();
}

void DerWriter::header(const Tag& tag, std::size_t content_length) {
  // Writing goes on after an overflow; the flag makes finish() fail, so callers need not test each
  // step.
  if (content_length > kMaxDerLength) overflow_ = true;
  byte(tag.octet());
  if (content_length < 0x80) {
    byte(static_cast<std::uint8_t>(content_length));
    return;
  }
  const std::size_t count = length_octets(content_length);
  byte(static_cast<std::uint8_t>(0x80 | count));
  // Most significant octet first: a length of 300 comes out as 82 01 2C.
  for (std::size_t i = count; i > 0; --i) byte(static_cast<std::uint8_t>(content_length >> (8 * (i - 1))));
}

void DerWriter::element(const Tag& tag, ByteView content) {
  header(tag, content.size());
  bytes(content);
}

// Callable on an rvalue only, because the buffer is moved out and the writer is spent afterwards.
// Overflow is reported ahead of a size mismatch.
DerResult<Bytes> DerWriter::finish() && {
  if (overflow_) return std::unexpected(der_error(DerErrorKind::overflow));
  if (written_ != buffer_.size()) return std::unexpected(der_incomplete(buffer_.size(), written_));
  return std::move(buffer_);
}

namespace {

// DER's GeneralizedTime may carry fractional seconds, without trailing zeros:
// YYYYMMDDHHMMSS.fffZ (a time-stamp token's genTime, for one).
DerResult<void> check_generalized_time_with_fraction(const DerElement& element) {
  const ByteView c = element.content;
  constexpr std::size_t kWhole = 14;  // YYYYMMDDHHMMSS
  // Without a dot after the seconds this is the plain form, or a faulty one that check_time
  // refuses.
  if (c.size() <= kWhole + 1 || c[kWhole] != '.') return check_time(element);
  // Leaves out the dot and the last octet: in 20240131120000.5Z, 17 octets long, the fraction is
  // the single octet at index 15. With nothing between dot and Z it is empty and refused.
  const ByteView fraction = c.subspan(kWhole + 1, c.size() - kWhole - 2);
  if (c.back() != 'Z' || fraction.empty() || fraction.back() == '0' ||
      !std::all_of(fraction.begin(), fraction.end(), is_digit)) {
    return std::unexpected(der_tag_error(DerErrorKind::value, element.tag, element.offset));
  }
  // Puts the whole seconds back into the plain form so that check_time can judge the ranges. The
  // copied element views this local buffer but keeps the original offset for errors.
  Bytes whole(c.begin(), c.begin() + kWhole);
  whole.push_back('Z');
  DerElement seconds = element;
  seconds.content = whole;
  return check_time(seconds);
}

DerResult<Bytes> reencode_der_at(const DerElement& element, std::size_t depth) {
  // The outermost element has depth 0, so depth 32 still passes and 33 fails. The bound keeps
  // deeply nested input from exhausting the stack.
  if (depth > kMaxDerNesting) return std::unexpected(der_error(DerErrorKind::overflow, element.offset));
  if (!element.tag.constructed) {
    // Under another class the tag does not tell the value's type, so such content is copied as it
    // stands.
    if (element.tag.tag_class == TagClass::universal) {
      DerResult<void> checked;
      switch (element.tag.number) {
        case 1:
          if (auto value = read_boolean_value(element); !value) checked = std::unexpected(value.error());
          break;
        case 2:
          checked = check_integer(element);
          break;
        case 3:
          checked = check_bit_string(element);
          break;
        case 5:
          if (!element.content.empty()) {
            checked = std::unexpected(der_tag_error(DerErrorKind::length, tags::null, element.offset));
          }
          break;
        case 6:
          checked = check_object_identifier(element);
          break;
        case 23:
          checked = check_time(element);
          break;
        case 24:
          checked = check_generalized_time_with_fraction(element);
          break;
        // The other types, such as OCTET STRING and the character strings, are copied without a
        // look at their content.
        default:
          break;
      }
      if (!checked) return std::unexpected(checked.error());
    }
    DerWriter writer(der_element_length(element.content.size()));
    writer.element(element.tag, element.content);
    return std::move(writer).finish();
  }
  std::vector<Bytes> members;
  std::size_t content_length = 0;
  DerReader reader = DerReader::contents_of(element);
  while (!reader.at_end()) {
    DerResult<DerElement> member = reader.read_any();
    if (!member) return std::unexpected(member.error());
    DerResult<Bytes> encoded = reencode_der_at(*member, depth + 1);
    if (!encoded) return std::unexpected(encoded.error());
    content_length += encoded->size();  // at most the element's own length: no overflow
    members.push_back(std::move(*encoded));
  }
  // Members are sorted by their finished encodings, since sorting an inner SET can change the
  // bytes compared here. Equal members are kept, unlike in sort_set_of. A SET under an implicit
  // context tag does not match tags::set and keeps its order.
  if (element.tag == tags::set) {
    std::sort(members.begin(), members.end(),
              [](const Bytes& a, const Bytes& b) { return der_set_of_less(a, b); });
  }
  DerWriter writer(der_element_length(content_length));
  writer.header(element.tag, content_length);
  for (const Bytes& member : members) writer.bytes(member);
  return std::move(writer).finish();
}

}  // namespace

DerResult<Bytes> reencode_der(const DerElement& element) { return reencode_der_at(element, 0); }

std::string object_identifier_text(ByteView content) {
  std::string text;
  std::uint64_t value = 0;
  bool too_large = false;
  bool first = true;
  for (const std::uint8_t octet : content) {
    // The next shift would push set bits out of the 64. The flag then holds until the
    // subidentifier ends.
    if (value > (UINT64_MAX >> 7)) too_large = true;
    value = (value << 7) | (octet & 0x7F);
    if ((octet & 0x80) != 0) continue;
    if (first) {
      // The first subidentifier holds the first two arcs: 40 * X + Y, X at most 2.
      const std::uint64_t arc = too_large ? 2 : std::min<std::uint64_t>(value / 40, 2);
      text = std::to_string(arc) + ".";
      text += too_large ? "?" : std::to_string(value - 40 * arc);
      first = false;
    } else {
      text += '.';
      text += too_large ? std::string("?") : std::to_string(value);
    }
    value = 0;
    too_large = false;
  }
  return text;
}

bool der_set_of_less(ByteView a, ByteView b) { return std::ranges::lexicographical_compare(a, b); }

DerResult<void> sort_set_of(std::vector<ByteView>& encodings, std::optional<std::size_t> position) {
  // Only the views change places, not the bytes behind them. Sorting puts identical encodings side
  // by side, so comparing neighbours finds every duplicate.
  std::sort(encodings.begin(), encodings.end(), der_set_of_less);
  for (std::size_t i = 1; i < encodings.size(); ++i) {
    if (std::ranges::equal(encodings[i - 1], encodings[i])) {
      return std::unexpected(der_error(DerErrorKind::set_duplicate, position));
    }
  }
  return {};
}

}  // namespace veltrano::sign
