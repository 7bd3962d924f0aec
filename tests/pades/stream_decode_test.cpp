/*
 * Checks the stream filters one by one and then decode_stream, which picks them from a stream's
 * Filter and DecodeParms entries and runs them in order. The inputs are small byte arrays worked
 * out by hand or data compressed here with zlib. A failure comes back as an error whose text is
 * compared, because it tells bad data, an unsupported feature and a value out of range apart. Size
 * limits are tested at their exact edge: output of the limit's size passes, one byte more fails.
 */
#include "pades/stream_decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pades/stream_filters.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::to_bytes;

// compressBound gives the worst-case size, and zlib then stores the real one in size. Without the
// final resize the result would carry unused bytes after the compressed data. The leading :: is
// needed because this function hides zlib's function of the same name.
Bytes compress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(::compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

// A non-null parameters is the Columns value as text and also sets Predictor 12. The data is
// compressed as given, so with a predictor the caller must supply rows that already start with
// their filter type byte.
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

// The limit is inclusive: 100000 bytes pass with a limit of 100000 and fail with 99999, and the
// message names the limit, not the size reached.
TEST(Inflate, RoundTripsAndStopsAtTheSizeLimit) {
  const Bytes data(100000, 'x');
  auto inflated = inflate(compress(data), data.size());
  ASSERT_TRUE(inflated.has_value());
  EXPECT_EQ(*inflated, data);
  auto limited = inflate(compress(data), data.size() - 1);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().text, "decompressed size exceeds 99999 bytes");
}

// A zlib stream ends in a four-byte checksum. With just that removed, the whole text can still be
// produced, so the missing end is tolerated.
TEST(Inflate, AcceptsAStreamCutShortAfterSomeOutputButNotGarbage) {
  const Bytes data =
      to_bytes("a fairly ordinary line of content, repeated. a fairly ordinary line of content.");
  Bytes compressed = compress(data);
  compressed.resize(compressed.size() - 4);  // without the checksum
  auto inflated = inflate(compressed, 1 << 20);
  ASSERT_TRUE(inflated.has_value());
  EXPECT_EQ(*inflated, data);
  // Neither input yields a single byte of output, and that has to be an error, not an empty
  // success.
  EXPECT_FALSE(inflate(to_bytes("not zlib at all"), 1 << 20).has_value());
  EXPECT_FALSE(inflate({}, 1 << 20).has_value());
}

// Each row is a filter type byte followed by three data bytes, and each type builds on the row
// decoded before it. Sub adds the byte to the left: 4, 1+4=5, 1+5=6. Up adds the byte above:
// 3+4=7, 3+5=8, 3+6=9. Average rounds down, so 3+(9+8)/2 is 11. Paeth takes whichever of left,
// above and upper left is nearest to left+above-upper left: for 10, 11 and 9 that sum is 12, so 11
// is taken and 1+11 gives 12.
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
  // 5 is not a PNG filter type.
  EXPECT_FALSE(undo_png_predictor(Bytes{5, 0, 0, 0}, 3, 1).has_value());
  // A row of three columns takes four bytes with its type byte, and here there are three.
  EXPECT_FALSE(undo_png_predictor(Bytes{0, 0, 0}, 3, 1).has_value());
}

TEST(DecodeStream, AppliesFlateAndPredictor) {
  // After inflating, the first row is added to zeros and gives 1 0 2; the second is added to that
  // and gives 0+1, 1+0, 0+2.
  const Bytes rows = {2, 1, 0, 2, 2, 0, 1, 0};  // Up filter, two rows of 3
  auto decoded = decode_stream(flate_stream(rows, "3"), ObjectId{7, 0});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, (Bytes{1, 0, 2, 1, 1, 2}));
}

// The object number in the message comes from the ObjectId argument. The text after the prefix is
// left open and is only printed if the check fails.
TEST(DecodeStream, NamesTheStreamWhenDecompressionFails) {
  Stream stream = flate_stream(to_bytes("x"));
  stream.content = to_bytes("garbage");
  auto decoded = decode_stream(stream, ObjectId{7, 0});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_TRUE(decoded.error().text.starts_with("couldn't decompress stream 7 0: ")) << decoded.error().text;
}

// The stream has no content, so the refusal rests on the filter's name and not on its data.
TEST(DecodeStream, RefusesFiltersItDoesNotImplement) {
  Stream stream;
  stream.dictionary.set("Filter", Object(name("DCTDecode")));
  auto decoded = decode_stream(stream, ObjectId{1, 0});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().text, "feature not implemented: stream filter DCTDecode");
}

// The LZW example of ISO 32000-1 (7.4.4.2): "-----A---B" as nine bytes of 9-bit codes.
const Bytes kLzwExample = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};

TEST(StreamFilters, EachDecodesItsData) {
  // The decoders run while the table is being built; the loop only looks at the stored results.
  struct Case {
    const char* what;
    ReadResult<Bytes> decoded;
    std::string expected;
  };
  // A missing last hex digit counts as 0, so "4" becomes 0x40, the "@". In ASCII85 a z stands for
  // four zero bytes, and the two characters "@/" give one byte. A run length below 128 copies that
  // many bytes plus one, a length above 128 repeats the next byte 257 minus length times (254
  // gives three x), and 128 ends the data, so the 5 after it is ignored.
  const Case cases[] = {
      {"hex", ascii_hex_decode(to_bytes("48 65\n6c6C 6f>ignored"), 100), "Hello"},
      {"hex, odd digit count", ascii_hex_decode(to_bytes("4142 4"), 100), "AB@"},
      {"hex, no end marker", ascii_hex_decode(to_bytes("414"), 100), "A@"},
      {"ascii85", ascii85_decode(to_bytes("87cURD_*#4DfTZ)~>"), 100), "Hello, World"},
      {"ascii85, z, white space, partial group", ascii85_decode(to_bytes("<~z FCfN8\n+Cno&@/~>"), 100),
       std::string(4, '\0') + "test data"},
      {"ascii85, partial group", ascii85_decode(to_bytes("@/~>"), 100), "a"},
      {"run length", run_length_decode(Bytes{2, 'a', 'b', 'c', 254, 'x', 0, 'y', 128, 5}, 100), "abcxxxy"},
      {"run length, no end marker", run_length_decode(Bytes{255, 'z'}, 100), "zz"},
      {"lzw", lzw_decode(kLzwExample, 100, true), "-----A---B"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.decoded.has_value()) << c.what << ": " << c.decoded.error().text;
    EXPECT_EQ(testing::to_string(*c.decoded), c.expected) << c.what;
  }
}

TEST(StreamFilters, RefuseDamagedDataAndStopAtTheSizeLimit) {
  struct Case {
    const char* what;
    ReadResult<Bytes> decoded;
    std::string error;
  };
  // "uuuuu" stands for 85^5-1 = 4437053124, more than 32 bits hold. A single character left after
  // a full group cannot make up a byte. The length 5 asks for six literal bytes and finds one. The
  // LZW bytes hold the codes 256, which clears the table, and then 511, which the fresh table does
  // not have. In the last four cases the output is one byte larger than the limit: 129, for
  // example, repeats x 128 times against 127.
  const Case cases[] = {
      {"hex", ascii_hex_decode(to_bytes("41G1"), 100), "invalid ASCIIHex data"},
      {"ascii85, outside the alphabet", ascii85_decode(to_bytes("87cU{"), 100), "invalid ASCII85 data"},
      {"ascii85, group beyond 32 bits", ascii85_decode(to_bytes("uuuuu"), 100), "invalid ASCII85 data"},
      {"ascii85, lone last character", ascii85_decode(to_bytes("87cURD~>"), 100), "invalid ASCII85 data"},
      {"run length, literal cut short", run_length_decode(Bytes{5, 'a'}, 100), "invalid run-length data"},
      {"run length, repeat cut short", run_length_decode(Bytes{250}, 100), "invalid run-length data"},
      {"lzw, code beyond the table", lzw_decode(Bytes{0x80, 0x7F, 0xF0}, 100, true), "invalid LZW code 511"},
      {"hex", ascii_hex_decode(to_bytes("414243"), 2), "decompressed size exceeds 2 bytes"},
      {"ascii85, z", ascii85_decode(to_bytes("zz"), 7), "decompressed size exceeds 7 bytes"},
      {"run length", run_length_decode(Bytes{129, 'x'}, 127), "decompressed size exceeds 127 bytes"},
      {"lzw", lzw_decode(kLzwExample, 9, true), "decompressed size exceeds 9 bytes"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.decoded.has_value()) << c.what;
    EXPECT_EQ(c.decoded.error().text, c.error) << c.what;
  }
}

// The first pixel of each row stays as it is, so nothing carries over from the row before. Sums
// wrap at 256: 250+10 gives 4. The lone 7 of the cut row is kept, not refused.
TEST(StreamFilters, TiffPredictorAddsEachByteToTheOnePixelBefore) {
  // Rows of two pixels of two bytes; the last row is cut short.
  const Bytes predicted = {1, 2, 3, 4, 10, 20, 250, 10, 7};
  EXPECT_EQ(undo_tiff_predictor(predicted, 4, 2), (Bytes{1, 2, 4, 6, 10, 20, 4, 30, 7}));
}

// The functions check these sizes themselves, so a direct call is refused too, not just one that
// comes through decode_stream.
TEST(StreamFilters, PredictorsRefuseRowsOrPixelsOfNoBytes) {
  const Bytes data = {1, 2, 3, 4};
  EXPECT_FALSE(undo_tiff_predictor(data, 0, 1).has_value());
  EXPECT_FALSE(undo_tiff_predictor(data, 4, 0).has_value());
  EXPECT_FALSE(undo_png_predictor(data, 3, 0).has_value());
  EXPECT_FALSE(undo_png_predictor(data, 0, 1).has_value());
}

// Predictor parameters that would make rows or pixels of no bytes, or rows too wide to count,
// are refused as bad streams before any byte is unpredicted; the widest rows allowed still work.
TEST(DecodeStream, RefusesPredictorParametersThatGiveNoRowsOrPixels) {
  // Three kinds of refusal are told apart. A value outside the range of its parameter fails as a
  // cast, without the stream's number; a value in range that makes no sense names the stream; one
  // that is valid but unsupported says so. BitsPerComponent shows all three: 32 is beyond 16, 3 is
  // in range but not a permitted depth, and 4 is permitted but not implemented. With Predictor 1
  // nothing is unpredicted, so Columns 0 does no harm.
  struct Case {
    const char* what;
    const char* filter;
    std::vector<std::pair<const char*, std::int64_t>> parameters;
    std::string error;  // empty: decodes to the data unchanged
  };
  const std::string bad = "couldn't decompress stream 3 0: ";
  const Case cases[] = {
      {"TIFF, Columns 0",
       "FlateDecode",
       {{"Predictor", 2}, {"Columns", 0}},
       bad + "predictor with Columns 0: rows of no bytes"},
      {"TIFF after LZW, Columns 0",
       "LZWDecode",
       {{"Predictor", 2}, {"Columns", 0}},
       bad + "predictor with Columns 0: rows of no bytes"},
      {"PNG, Columns 0",
       "FlateDecode",
       {{"Predictor", 12}, {"Columns", 0}},
       bad + "predictor with Columns 0: rows of no bytes"},
      {"TIFF, Colors 0",
       "FlateDecode",
       {{"Predictor", 2}, {"Colors", 0}},
       bad + "predictor with Colors 0: pixels of no bytes"},
      {"PNG after LZW, Colors 0",
       "LZWDecode",
       {{"Predictor", 15}, {"Colors", 0}, {"Columns", 4}},
       bad + "predictor with Colors 0: pixels of no bytes"},
      {"BitsPerComponent 0",
       "FlateDecode",
       {{"Predictor", 2}, {"BitsPerComponent", 0}},
       bad + "predictor BitsPerComponent 0 is not 1, 2, 4, 8 or 16"},
      {"BitsPerComponent 3",
       "LZWDecode",
       {{"Predictor", 12}, {"BitsPerComponent", 3}},
       bad + "predictor BitsPerComponent 3 is not 1, 2, 4, 8 or 16"},
      {"BitsPerComponent 4",
       "FlateDecode",
       {{"Predictor", 2}, {"BitsPerComponent", 4}},
       "feature not implemented: predictor with 4 bits per component"},
      {"Columns beyond 2^24",
       "FlateDecode",
       {{"Predictor", 2}, {"Columns", (1 << 24) + 1}},
       "numberic type cast failed: Columns 16777217"},
      {"Colors beyond 32",
       "FlateDecode",
       {{"Predictor", 2}, {"Colors", 33}},
       "numberic type cast failed: Colors 33"},
      {"negative Columns",
       "FlateDecode",
       {{"Predictor", 12}, {"Columns", -1}},
       "numberic type cast failed: Columns -1"},
      {"BitsPerComponent beyond 16",
       "FlateDecode",
       {{"Predictor", 2}, {"BitsPerComponent", 32}},
       "numberic type cast failed: BitsPerComponent 32"},
      {"Predictor beyond 15", "FlateDecode", {{"Predictor", 16}}, "numberic type cast failed: Predictor 16"},
      {"Predictor 3", "FlateDecode", {{"Predictor", 3}}, "feature not implemented: predictor 3"},
      {"EarlyChange 2", "LZWDecode", {{"EarlyChange", 2}}, "numberic type cast failed: EarlyChange 2"},
      {"no predictor, Columns 0", "FlateDecode", {{"Predictor", 1}, {"Columns", 0}}, ""},
      // 2^24 columns of 32 colours: a row of 2^29 bytes, wider than the data, which is the first
      // pixel of the first row and stays as it is.
      {"TIFF, widest rows", "FlateDecode", {{"Predictor", 2}, {"Columns", 1 << 24}, {"Colors", 32}}, ""},
  };
  // These are the ten bytes kLzwExample decodes to, so one expected value serves both filters.
  const Bytes data = {'-', '-', '-', '-', '-', 'A', '-', '-', '-', 'B'};
  for (const Case& c : cases) {
    Stream stream;
    stream.dictionary.set("Filter", Object(name(c.filter)));
    Dictionary parameters;
    // Parameters a case does not list are left out of the dictionary, so decode_stream falls back
    // on its defaults for them.
    for (const auto& [key, value] : c.parameters) parameters.set(key, Object(value));
    stream.dictionary.set("DecodeParms", Object(std::move(parameters)));
    stream.content = std::string(c.filter) == "LZWDecode" ? kLzwExample : compress(data);
    auto decoded = decode_stream(stream, ObjectId{3, 0});
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << c.what << ": " << decoded.error().text;
      EXPECT_EQ(*decoded, data) << c.what;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.what;
      EXPECT_EQ(decoded.error().text, c.error) << c.what;
    }
  }
}

// Filters in a chain apply in order, each with the parameters at its place (null for none), and
// together they stay within the size limit.
TEST(DecodeStream, AppliesAChainOfFiltersWithTheirParameters) {
  // Each predicted row of three turns into running sums: 1, 1+1, 2+1 and then 4, 4+1, 5+1.
  const Bytes rows = {1, 2, 3, 4, 5, 6};
  Bytes predicted = {1, 1, 1, 4, 1, 1};  // TIFF predictor, rows of three
  std::string hex;
  // Encoding goes the opposite way to decoding: predict, compress, then write as hex, with the
  // high digit first.
  for (const std::uint8_t byte : compress(predicted)) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  Stream stream;
  stream.dictionary.set("Filter", Object(Array{Object(name("ASCIIHexDecode")), Object(name("FlateDecode"))}));
  Dictionary tiff;
  tiff.set("Predictor", Object(2));
  tiff.set("Columns", Object(3));
  // The null at index 0 belongs to the hex filter and the dictionary at index 1 to the flate
  // filter; in the other order the predictor would not reach the inflated rows.
  stream.dictionary.set("DecodeParms", Object(Array{Object(), Object(std::move(tiff))}));
  stream.content = to_bytes(hex + ">");
  auto decoded = decode_stream(stream, ObjectId{9, 0});
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(*decoded, rows);

  // The hex stage gives the compressed bytes, the flate stage the six bytes: the limit is their
  // sum.
  const std::size_t both = hex.size() / 2 + rows.size();
  EXPECT_TRUE(decode_stream(stream, ObjectId{9, 0}, both).has_value());
  auto limited = decode_stream(stream, ObjectId{9, 0}, both - 1);
  ASSERT_FALSE(limited.has_value());
  // The hex stage has used up its share of the limit, which leaves 6-1 = 5 bytes for the flate
  // stage. The message gives that remainder, not the limit passed in.
  EXPECT_EQ(limited.error().text, "couldn't decompress stream 9 0: decompressed size exceeds 5 bytes");

  // A lone dictionary of parameters cannot say which filter of a chain it belongs to.
  stream.dictionary.set("DecodeParms", Object(Dictionary{}));
  // The dictionary is empty and would change nothing, yet it is refused: the count of filters
  // decides, not what the dictionary holds.
  auto ambiguous = decode_stream(stream, ObjectId{9, 0});
  ASSERT_FALSE(ambiguous.has_value());
  EXPECT_EQ(ambiguous.error().text, "invalid stream: one DecodeParms dictionary for 2 filters");
}

}  // namespace
}  // namespace veltrano::pades
