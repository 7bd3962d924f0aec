#include "protocol/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

namespace veltrano {
namespace {

std::string decode_text(std::string_view text) {
  auto decoded = base64_decode(text);
  if (!decoded) return "error: " + decoded.error();
  return std::string(decoded->begin(), decoded->end());
}

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

struct DecodeCase {
  std::string text;
  std::string expected;
};

const DecodeCase kDecodeCases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QUJDQUJD", "ABCABC"},
      {"QUJDQQ==", "ABCA"},
      // 1: a text of 4k+1 characters whose last one is no symbol at all
      {"QUJD\n", "error: Invalid symbol 10, offset 4."},
      {"Q UJQUJD*", "error: Invalid symbol 42, offset 8."},  // before the space at offset 1
      // 2: groups before the final one
      {"QU JD", "error: Invalid symbol 32, offset 2."},
      {"QUJDQUJDQU-DQUJD", "error: Invalid symbol 45, offset 10."},
      {"QUJDQU_DQUJD", "error: Invalid symbol 95, offset 6."},
      {"QQ==QUJD", "error: Invalid symbol 61, offset 2."},
      {"QUJD\r\nQUJD", "error: Invalid symbol 13, offset 4."},
      // 3: the final group
      {"QUJD=", "error: Invalid symbol 61, offset 4."},
      {"====", "error: Invalid symbol 61, offset 0."},
      {"Q===", "error: Invalid symbol 61, offset 1."},
      {"QQ=A", "error: Invalid symbol 61, offset 2."},
      {"QQ=*", "error: Invalid symbol 61, offset 2."},
      {"QUJDQ*==", "error: Invalid symbol 42, offset 5."},
      {"QQ\xC3\xA9", "error: Invalid symbol 195, offset 2."},
      {"QUJ ", "error: Invalid symbol 32, offset 3."},
      // 4: one symbol alone in the final group
      {"Q", "error: Invalid input length: 1"},
      {"QUJDR", "error: Invalid input length: 5"},
      // 5: pad characters left out
      {"QQ", "error: Invalid padding"},
      {"QUI", "error: Invalid padding"},
      {"QUJDQQ=", "error: Invalid padding"},
      // 6: bits of the last symbol beyond the decoded bytes
      {"QR==", "error: Invalid last symbol 82, offset 1."},
      {"QUK=", "error: Invalid last symbol 75, offset 2."},
      {"QUJDQR==", "error: Invalid last symbol 82, offset 5."},
};

TEST(Base64Decode, RulesInOrderFirstThatAppliesWins) {
  for (const auto& c : kDecodeCases) EXPECT_EQ(decode_text(c.text), c.expected) << '"' << c.text << '"';
}

// The text decoded over itself inside a larger buffer (the frame body it came in): the same
// bytes and the same errors, offsets counted from the text's start, and the bytes in the
// buffer's own memory at its start.
TEST(Base64DecodeInPlace, DecodesLikeACopyWhereverTheTextLies) {
  const std::string before = R"({"id":"1","pdf_base64":")";
  const std::string after = R"(","thumbprint":"ab"})";
  for (const auto& c : kDecodeCases) {
    for (const std::string& prefix : {std::string(), before}) {
      const std::string body = prefix + c.text + after;
      Bytes buffer(body.begin(), body.end());
      const std::uint8_t* memory = buffer.data();
      auto decoded = base64_decode_in_place(std::move(buffer), prefix.size(), c.text.size());
      if (!decoded) {
        EXPECT_EQ("error: " + decoded.error(), c.expected) << '"' << c.text << '"';
        continue;
      }
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.expected) << '"' << c.text << '"';
      EXPECT_EQ(decoded->data(), memory) << '"' << c.text << '"';
    }
  }
}

// Room for what the caller appends: the room the text leaves is used when it is enough, and
// more is obtained when it is not.
TEST(Base64DecodeInPlace, LeavesTheSpareCapacityAskedFor) {
  const Bytes bytes = random_bytes(3000, 11);
  const std::string text = base64_encode(bytes);
  for (const std::size_t spare : {std::size_t{0}, std::size_t{500}, std::size_t{1000}, std::size_t{5000}}) {
    Bytes buffer(text.begin(), text.end());
    const std::uint8_t* memory = buffer.data();
    auto decoded = base64_decode_in_place(std::move(buffer), 0, text.size(), spare);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
    EXPECT_GE(decoded->capacity() - decoded->size(), spare) << spare;
    if (text.size() - bytes.size() >= spare) {
      EXPECT_EQ(decoded->data(), memory) << spare;
    }
  }
}

TEST(Base64Encode, StandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size())), encoded);
    EXPECT_EQ(decode_text(encoded), plain);
  }
}

TEST(Base64, RoundTripOfEveryLengthAndEveryByteValue) {
  for (std::size_t size = 0; size <= 66; ++size) {
    const Bytes bytes = random_bytes(size, static_cast<std::uint32_t>(size));
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
  }
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  auto decoded = base64_decode(base64_encode(all));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, all);
}

// A text cut at every length: whole groups decode to the matching prefix; otherwise the length
// mod 4 decides the error.
TEST(Base64Decode, EverySplitAgainstLengthMod4) {
  const Bytes bytes = random_bytes(40, 7);
  const std::string text = base64_encode(bytes);
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const std::string cut = text.substr(0, n);
    auto decoded = base64_decode(cut);
    switch (n % 4) {
      case 0: {
        ASSERT_TRUE(decoded) << n << ": " << decoded.error();
        const std::size_t size = std::min(n / 4 * 3, bytes.size());
        EXPECT_EQ(*decoded, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
        break;
      }
      case 1:
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "Invalid input length: " + std::to_string(n));
        break;
      default:
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "Invalid padding");
        break;
    }
  }
}

TEST(Base64Decode, EveryRefusedByteInEveryPlaceOfAGroup) {
  for (int value = 0; value < 256; ++value) {
    const auto c = static_cast<char>(value);
    const bool symbol = std::isalnum(static_cast<unsigned char>(c)) != 0 && value < 128;
    if (symbol || c == '+' || c == '/') continue;
    for (std::size_t place = 0; place < 4; ++place) {
      std::string text = "QUJDQUJD";
      text[place] = c;  // in a group before the final one
      const std::string expected =
          "Invalid symbol " + std::to_string(value) + ", offset " + std::to_string(place) + ".";
      auto decoded = base64_decode(text);
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), expected);
    }
  }
}

// Long texts go through the vector steps (32 symbols at a time, where the processor has them):
// every length and every place of the text in its buffer decodes to the encoded bytes, and a
// refused byte anywhere in the text, whichever step it falls in, is reported as the scalar
// rules report it.
TEST(Base64Decode, LongTextsOfEveryLengthInEveryPlace) {
  for (std::size_t size = 0; size <= 400; ++size) {
    const Bytes bytes = random_bytes(size, static_cast<std::uint32_t>(1000 + size));
    const std::string text = base64_encode(bytes);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << size << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << size;
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{24}}) {
      Bytes buffer(offset, '{');
      buffer.insert(buffer.end(), text.begin(), text.end());
      buffer.push_back('"');
      auto in_place = base64_decode_in_place(std::move(buffer), offset, text.size());
      ASSERT_TRUE(in_place) << size << "/" << offset << ": " << in_place.error();
      EXPECT_EQ(*in_place, bytes) << size << "/" << offset;
    }
  }
}

TEST(Base64Decode, EveryRefusedByteAnywhereInALongText) {
  const std::string text = base64_encode(random_bytes(150, 5));  // 200 symbols, no padding
  for (int value = 0; value < 256; ++value) {
    const auto c = static_cast<char>(value);
    const bool symbol = std::isalnum(static_cast<unsigned char>(c)) != 0 && value < 128;
    if (symbol || c == '+' || c == '/') continue;
    for (std::size_t place = 0; place + 4 < text.size(); ++place) {
      std::string damaged = text;
      damaged[place] = c;
      const std::string expected =
          "Invalid symbol " + std::to_string(value) + ", offset " + std::to_string(place) + ".";
      auto decoded = base64_decode(damaged);
      ASSERT_FALSE(decoded) << value << " at " << place;
      EXPECT_EQ(decoded.error(), expected);
      Bytes buffer(damaged.begin(), damaged.end());
      auto in_place = base64_decode_in_place(std::move(buffer), 0, damaged.size());
      ASSERT_FALSE(in_place) << value << " at " << place;
      EXPECT_EQ(in_place.error(), expected);
    }
  }
}

}  // namespace
}  // namespace veltrano
