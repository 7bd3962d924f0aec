/*
 * Decodes stream bytes held in memory into a new buffer, stopping at an end marker or at the end
 * of the input. The four decoders share no state and follow one pattern: read a unit, check that
 * it is well formed, compare its output with the room left, then append. Because that comparison
 * comes before the append, the output never passes max_size and max_size - out.size() cannot wrap
 * below zero. The predictor step differs: it rewrites the buffer it was given in place, so the
 * length stays the same and it takes no limit.
 */
#include "pades/stream_filters.h"

#include <array>
#include <cstdint>
#include <string>

#include "pades/pdf_parser.h"

namespace veltrano::pades {

namespace {

// Appends the four bytes of `value`, most significant first, or only the first `count`.
void append_group(Bytes& out, std::uint32_t value, std::size_t count) {
  // The first byte needs a shift of 24 and the fourth a shift of 0, so count must not exceed 4.
  // Value 0x41424344 with count 2 appends 0x41 and 0x42.
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
}

}  // namespace

std::unexpected<ReadError> size_exceeded(std::size_t max_size) {
  return read_error("decompressed size exceeds " + std::to_string(max_size) + " bytes");
}

ReadResult<Bytes> ascii_hex_decode(ByteView data, std::size_t max_size) {
  Bytes out;
  // -1 means that no digit is waiting, since 0 is a real digit. White space leaves it alone, so a
  // pair may be split across lines.
  int high = -1;
  for (const std::uint8_t byte : data) {
    if (is_pdf_whitespace(byte)) continue;
    if (byte == '>') break;
    const int digit = hex_value(byte);
    if (digit < 0) return read_error("invalid ASCIIHex data");
    if (high < 0) {
      high = digit;
      continue;
    }
    if (out.size() == max_size) return size_exceeded(max_size);
    out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
    high = -1;
  }
  if (high >= 0) {
    if (out.size() == max_size) return size_exceeded(max_size);
    out.push_back(static_cast<std::uint8_t>(high * 16));
  }
  return out;
}

ReadResult<Bytes> ascii85_decode(ByteView data, std::size_t max_size) {
  Bytes out;
  // Has 64 bits because five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold; the
  // range is checked once the group is full.
  std::uint64_t value = 0;
  std::size_t count = 0;
  std::size_t position = 0;
  // Some writers keep the "<~" that opens ASCII85 text elsewhere.
  if (data.size() >= 2 && data[0] == '<' && data[1] == '~') position = 2;
  for (; position < data.size(); ++position) {
    const std::uint8_t byte = data[position];
    if (is_pdf_whitespace(byte)) continue;
    if (byte == '~') break;
    // Inside a group "z" is no shorthand: it lies above "u" and fails the range test below.
    if (byte == 'z' && count == 0) {
      if (max_size - out.size() < 4) return size_exceeded(max_size);
      append_group(out, 0, 4);
      continue;
    }
    if (byte < '!' || byte > 'u') return read_error("invalid ASCII85 data");
    value = value * 85 + (byte - '!');
    if (++count < 5) continue;
    if (value > UINT32_MAX) return read_error("invalid ASCII85 data");
    if (max_size - out.size() < 4) return size_exceeded(max_size);
    append_group(out, static_cast<std::uint32_t>(value), 4);
    value = 0;
    count = 0;
  }
  if (count == 1) return read_error("invalid ASCII85 data");
  if (count > 1) {
    // The missing characters count as "u", the largest digit.
    for (std::size_t i = count; i < 5; ++i) value = value * 85 + 84;
    if (value > UINT32_MAX) return read_error("invalid ASCII85 data");
    if (max_size - out.size() < count - 1) return size_exceeded(max_size);
    // "5l" has the digits 20 and 75; filled up with three 84s it makes 1090685999 = 0x41028C2F,
    // and the one byte kept is 0x41. Filling up with zeros would give 0x40 instead.
    append_group(out, static_cast<std::uint32_t>(value), count - 1);
  }
  return out;
}

ReadResult<Bytes> run_length_decode(ByteView data, std::size_t max_size) {
  Bytes out;
  std::size_t position = 0;
  while (position < data.size()) {
    // Steps past the length byte at once, so the checks below count only what follows it. A 2
    // copies three bytes; a 254 repeats the next byte 257 - 254 = 3 times.
    const std::uint8_t length = data[position++];
    if (length == 128) break;
    if (length < 128) {
      const std::size_t count = std::size_t{length} + 1;
      if (data.size() - position < count) return read_error("invalid run-length data");
      if (max_size - out.size() < count) return size_exceeded(max_size);
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(position),
                 data.begin() + static_cast<std::ptrdiff_t>(position + count));
      position += count;
    } else {
      const std::size_t count = 257 - std::size_t{length};
      if (position == data.size()) return read_error("invalid run-length data");
      if (max_size - out.size() < count) return size_exceeded(max_size);
      out.insert(out.end(), count, data[position++]);
    }
  }
  return out;
}

ReadResult<Bytes> lzw_decode(ByteView data, std::size_t max_size, bool early_change) {
  constexpr std::size_t kTableSize = 4096;
  constexpr std::uint32_t kClear = 256;
  constexpr std::uint32_t kEnd = 257;
  // Each code stands for the string of its prefix code followed by one byte.
  struct Entry {
    std::uint16_t prefix = 0;
    std::uint16_t length = 1;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
  };
  std::array<Entry, kTableSize> table{};
  for (std::uint32_t code = 0; code < 256; ++code) {
    table[code].first = table[code].last = static_cast<std::uint8_t>(code);
  }
  std::uint32_t next = kEnd + 1;
  std::uint32_t width = 9;
  constexpr std::uint32_t kNoPrevious = kTableSize;  // right after the start or a clear code
  std::uint32_t previous = kNoPrevious;
  Bytes out;
  std::uint32_t buffer = 0;
  std::uint32_t buffered = 0;
  std::size_t position = 0;
  while (true) {
    // At most 19 bits wait here, 11 left short of a 12-bit code plus one more byte, so the shift
    // loses no unread bits.
    while (buffered < width && position < data.size()) {
      buffer = (buffer << 8) | data[position++];
      buffered += 8;
    }
    if (buffered < width) break;  // the data ends without the end code
    buffered -= width;
    const std::uint32_t code = (buffer >> buffered) & ((1u << width) - 1);
    buffer &= (1u << buffered) - 1;
    if (code == kClear) {
      next = kEnd + 1;
      width = 9;
      previous = kNoPrevious;
      continue;
    }
    if (code == kEnd) break;
    // The code equal to next is the only one usable before its entry exists, and only with a
    // previous string to build it from. Right after a clear code this leaves just the single bytes
    // 0 to 255.
    if (code > next || (code == next && previous == kNoPrevious)) {
      return read_error("invalid LZW code " + std::to_string(code));
    }
    // A full table stops growing but stays in use until a clear code.
    if (previous != kNoPrevious && next < kTableSize) {
      // The new entry is the previous string and the first byte of this one, which is the
      // previous string's own first byte when this code is the entry being made.
      const Entry& before = table[previous];
      // With the codes 97, 258 at the start, 258 is still next: it becomes "a" plus its own first
      // byte "a", and the output is "aaa".
      table[next] = Entry{static_cast<std::uint16_t>(previous), static_cast<std::uint16_t>(before.length + 1),
                          before.first, code == next ? before.first : table[code].first};
      ++next;
    }
    const Entry& entry = table[code];
    if (max_size - out.size() < entry.length) return size_exceeded(max_size);
    out.resize(out.size() + entry.length);
    std::uint32_t walk = code;
    // The prefix chain yields the last byte first, so the string is filled from its end. The
    // length has to stop the walk, because a single byte's prefix of 0 is itself a valid code.
    for (std::size_t i = out.size(); i > out.size() - entry.length; --i) {
      out[i - 1] = table[walk].last;
      walk = table[walk].prefix;
    }
    previous = code;
    // Once entry 510 is made, next is 511: with early_change the following code is read with 10
    // bits, without it one entry later. The width stays at 12 even when the table is full.
    const std::uint32_t reach = next + (early_change ? 1 : 0);
    width = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
  }
  return out;
}

ReadResult<Bytes> undo_tiff_predictor(Bytes out, std::size_t row_size, std::size_t bytes_per_pixel) {
  // A row size of 0 would divide by zero below, and a pixel size of 0 would add each byte to
  // itself.
  if (row_size == 0 || bytes_per_pixel == 0) return read_error("predictor rows or pixels of no bytes");
  // Runs left to right because each sum needs the already restored byte to its left: with one byte
  // per pixel, the row 10, 5, 5 becomes 10, 15, 20. Sums wrap at 256.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i % row_size >= bytes_per_pixel)
      out[i] = static_cast<std::uint8_t>(out[i] + out[i - bytes_per_pixel]);
  }
  return out;
}

}  // namespace veltrano::pades
