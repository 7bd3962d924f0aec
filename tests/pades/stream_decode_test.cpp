#include "pades/stream_decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::to_bytes;

Bytes compress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(::compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

Stream flate_stream(const Bytes& data, const char* parameters = nullptr) {
  Stream stream;
  stream.dictionary.set("Filter", Object(name("FlateDecode")));
  if (parameters != nullptr) {
    Dictionary dictionary;
    dictionary.set("Predictor", Object(12));
    dictionary.set("Columns", Object(std::atoi(parameters)));
    stream.dictionary.set("DecodeParms", Object(std::move(dictionary)));
  }
  stream.content = compress(data);
  return stream;
}

TEST(Inflate, RoundTripsAndStopsAtTheSizeLimit) {
  const Bytes data(100000, 'x');
  auto inflated = inflate(compress(data), data.size());
  ASSERT_TRUE(inflated.has_value());
  EXPECT_EQ(*inflated, data);
  auto limited = inflate(compress(data), data.size() - 1);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().text, "decompressed size exceeds 99999 bytes");
}

TEST(Inflate, AcceptsAStreamCutShortAfterSomeOutputButNotGarbage) {
  const Bytes data =
      to_bytes("a fairly ordinary line of content, repeated. a fairly ordinary line of content.");
  Bytes compressed = compress(data);
  compressed.resize(compressed.size() - 4);  // without the checksum
  auto inflated = inflate(compressed, 1 << 20);
  ASSERT_TRUE(inflated.has_value());
  EXPECT_EQ(*inflated, data);
  EXPECT_FALSE(inflate(to_bytes("not zlib at all"), 1 << 20).has_value());
  EXPECT_FALSE(inflate({}, 1 << 20).has_value());
}

TEST(UndoPngPredictor, ReversesEachFilterType) {
  // Rows of 3 bytes, one pixel per byte; the previous row starts as zeros.
  const Bytes raw = {0, 1, 2, 3,   // None
                     1, 4, 1, 1,   // Sub
                     2, 3, 3, 3,   // Up
                     3, 6, 3, 3,   // Average
                     4, 1, 1, 1};  // Paeth
  auto decoded = undo_png_predictor(raw, 3, 1);
  ASSERT_TRUE(decoded.has_value());
  const Bytes expected = {1,  2,  3, 4, 5, 6, 7, 8, 9, 9, 11, 13,  // 6+(0+7)/2, 3+(9+8)/2, 3+(11+9)/2
                          10, 12, 14};  // 1+paeth(0,9,0), 1+paeth(10,11,9), 1+paeth(12,13,11)
  EXPECT_EQ(*decoded, expected);
  EXPECT_FALSE(undo_png_predictor(Bytes{5, 0, 0, 0}, 3, 1).has_value());
  EXPECT_FALSE(undo_png_predictor(Bytes{0, 0, 0}, 3, 1).has_value());
}

TEST(DecodeStream, AppliesFlateAndPredictor) {
  const Bytes rows = {2, 1, 0, 2, 2, 0, 1, 0};  // Up filter, two rows of 3
  auto decoded = decode_stream(flate_stream(rows, "3"), ObjectId{7, 0});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, (Bytes{1, 0, 2, 1, 1, 2}));
}

TEST(DecodeStream, NamesTheStreamWhenDecompressionFails) {
  Stream stream = flate_stream(to_bytes("x"));
  stream.content = to_bytes("garbage");
  auto decoded = decode_stream(stream, ObjectId{7, 0});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_TRUE(decoded.error().text.starts_with("couldn't decompress stream 7 0: ")) << decoded.error().text;
}

TEST(DecodeStream, RefusesFiltersItDoesNotImplement) {
  Stream stream;
  stream.dictionary.set("Filter", Object(name("LZWDecode")));
  auto decoded = decode_stream(stream, ObjectId{1, 0});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().text, "feature not implemented: stream filter LZWDecode");
}

}  // namespace
}  // namespace veltrano::pades
