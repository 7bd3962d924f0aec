// Limits that keep a small hostile document from making the reader allocate without bound: the
// decoded size of cross-reference and object streams is bounded relative to the file's size,
// predictor buffers relative to the data, and object streams cannot lean on themselves.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "pades/pdf_reader.h"
#include "pades/pdf_writer.h"
#include "pades/stream_decode.h"
#include "support/pdf_builder.h"

// The largest single allocation since the last reset, to show what a decoder reserved before it
// gave up. Every operator new of this executable goes through here. Not inlined: GCC would
// otherwise see free() meet a pointer from operator new and warn of a mismatch.
namespace {
std::atomic<std::size_t> g_largest_allocation{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  std::size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
  while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace veltrano::pades {
namespace {

using testing::PdfBuilder;
using testing::to_bytes;
using testing::to_string;

ReadResult<Document> open(Bytes bytes) {
  return Document::read(std::shared_ptr<const Bytes>(new Bytes(std::move(bytes))));
}

std::string lookup(const Document& document, ObjectId id) {
  auto object = document.get_object(id);
  if (!object) return "error: " + object.error().text;
  Bytes out;
  write_object(out, *object);
  return to_string(out);
}

std::string compress(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(::compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// One row of a W [1 4 2] cross-reference stream.
std::string xref_row(int type, std::uint32_t second, std::uint16_t third) {
  std::string row(7, '\0');
  row[0] = static_cast<char>(type);
  for (int i = 0; i < 4; ++i) row[1 + i] = static_cast<char>(second >> (8 * (3 - i)));
  row[5] = static_cast<char>(third >> 8);
  row[6] = static_cast<char>(third);
  return row;
}

TEST(DecodedSizeBudget, IsAMillionBytesPlus64TimesTheInputAndSaturates) {
  EXPECT_EQ(decoded_size_budget(0), std::size_t{1} << 20);
  EXPECT_EQ(decoded_size_budget(1000), (std::size_t{1} << 20) + 64000);
  EXPECT_EQ(decoded_size_budget(SIZE_MAX / 2), SIZE_MAX);
}

// A cross-reference stream whose 1.25 MiB of decoded rows compress to about a kilobyte: too
// much for a small file, fine inside a file large enough to make it plausible.
TEST(DecodedSizeBudget, BoundsCrossReferenceStreamsRelativeToTheFileSize) {
  auto build = [](std::size_t padding) {
    PdfBuilder builder;
    const std::size_t one = builder.size();
    builder.object(1, "(one)");
    builder.raw("%" + std::string(padding, 'p') + "\n");
    const std::string rows = xref_row(0, 0, 0xFFFF) + xref_row(1, static_cast<std::uint32_t>(one), 0) +
                             std::string(1280 << 10, '\0');
    const std::size_t xref = builder.size();
    builder.stream(2, "/Type/XRef/Filter/FlateDecode/W[1 4 2]/Size " + std::to_string(rows.size() / 7),
                   compress(rows));
    builder.raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return builder.bytes();
  };

  const Bytes small = build(0);
  ASSERT_LT(small.size(), 10000u);
  auto refused = open(small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "couldn't decompress stream 2 0: decompressed size exceeds " +
                                      std::to_string(decoded_size_budget(small.size())) + " bytes");

  auto accepted = open(build(32 << 10));
  ASSERT_TRUE(accepted.has_value()) << accepted.error().text;
  EXPECT_EQ(lookup(*accepted, {1, 0}), "(one)");
}

// Decoded object streams stay in memory while the document is read, so the budget is shared
// by all of them: each of these two fits alone, the second no longer fits after the first.
TEST(DecodedSizeBudget, IsSharedByAllObjectStreamsOfADocument) {
  const std::size_t each = 700 << 10;
  auto object_stream = [&](std::uint32_t held) {
    std::string data = std::to_string(held) + " 0 ";
    data += "(in " + std::to_string(held) + ")";
    data += std::string(each - data.size(), ' ');
    return compress(data);
  };
  PdfBuilder builder;
  const std::size_t first_stream = builder.size();
  builder.stream(1, "/Type/ObjStm/N 1/First 5/Filter/FlateDecode", object_stream(10));
  const std::size_t second_stream = builder.size();
  builder.stream(2, "/Type/ObjStm/N 1/First 5/Filter/FlateDecode", object_stream(11));
  const std::size_t xref = builder.size();
  const std::string rows = xref_row(1, static_cast<std::uint32_t>(first_stream), 0) +
                           xref_row(1, static_cast<std::uint32_t>(second_stream), 0) +
                           xref_row(1, static_cast<std::uint32_t>(xref), 0) + xref_row(2, 1, 0) +
                           xref_row(2, 2, 0);
  builder.stream(3, "/Type/XRef/W[1 4 2]/Size 12/Index[1 3 10 2]", rows);
  builder.raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  const Bytes bytes = builder.bytes();
  ASSERT_LT(decoded_size_budget(bytes.size()), 2 * each);
  ASSERT_GT(decoded_size_budget(bytes.size()), each);

  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {10, 0}), "(in 10)");
  EXPECT_EQ(lookup(*document, {11, 0}),
            "error: couldn't decompress stream 2 0: decompressed size exceeds " +
                std::to_string(decoded_size_budget(bytes.size()) - rows.size() - each) + " bytes");
  // The first stream stays readable from what was decoded.
  EXPECT_EQ(lookup(*document, {10, 0}), "(in 10)");
}

TEST(ObjectStreams, AStreamThatClaimsToLiveInsideItselfIsNoObjectStream) {
  // Object 5 is listed as compressed in object stream 5, and object 6 as held by it.
  PdfBuilder builder;
  const std::size_t xref = builder.size();
  builder.stream(7, "/Type/XRef/W[1 4 2]/Size 8/Index[5 3]",
                 xref_row(2, 5, 0) + xref_row(2, 5, 1) + xref_row(1, static_cast<std::uint32_t>(xref), 0));
  builder.raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  auto document = open(builder.bytes());
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {6, 0}), "error: invalid object stream: object 5 is not an object stream");
  EXPECT_EQ(lookup(*document, {5, 0}), "error: invalid object stream: object 5 is not an object stream");
}

TEST(ObjectStreams, ALengthKeptInsideTheStreamItMeasuresIsRecoveredFromEndstream) {
  // Object stream 5's Length is object 6, which lives in object stream 5.
  const std::string data = "6 0 42";
  PdfBuilder builder;
  const std::size_t stream_offset = builder.size();
  builder.object(5, "<</Type/ObjStm/N 1/First 4/Length 6 0 R>>\nstream\n" + data + "\nendstream");
  const std::size_t xref = builder.size();
  builder.stream(7, "/Type/XRef/W[1 4 2]/Size 8/Index[5 3]",
                 xref_row(1, static_cast<std::uint32_t>(stream_offset), 0) + xref_row(2, 5, 0) +
                     xref_row(1, static_cast<std::uint32_t>(xref), 0));
  builder.raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  auto document = open(builder.bytes());
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {6, 0}), "42");
}

// A predictor row as wide as Columns allows (2^24 columns of 32 colours) on no data at all.
TEST(UndoPngPredictor, AllocatesNothingRowSizedForEmptyData) {
  Stream stream;
  stream.dictionary.set("Filter", Object(name("FlateDecode")));
  Dictionary parameters;
  parameters.set("Predictor", Object(12));
  parameters.set("Colors", Object(32));
  parameters.set("Columns", Object(1 << 24));
  stream.dictionary.set("DecodeParms", Object(std::move(parameters)));
  const std::string empty = compress("");
  stream.content = to_bytes(empty);

  g_largest_allocation = 0;
  auto decoded = decode_stream(stream, {4, 0});
  const std::size_t largest = g_largest_allocation;
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_TRUE(decoded->empty());
  EXPECT_LT(largest, std::size_t{1} << 20);

  // Data shorter than one row is refused before anything row-sized is allocated, too.
  stream.content = to_bytes(compress(std::string(1000, '\0')));
  g_largest_allocation = 0;
  auto partial = decode_stream(stream, {4, 0});
  EXPECT_LT(g_largest_allocation.load(), std::size_t{1} << 20);
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().text, "couldn't decompress stream 4 0: predictor data is not a whole number of rows");
}

}  // namespace
}  // namespace veltrano::pades
