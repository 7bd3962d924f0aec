// Limits that keep a small hostile document from making the reader allocate without bound: the
// decoded size of each cross-reference and object stream, and of all of them together, is
// bounded by absolute figures, predictor buffers relative to the data, and object streams cannot
// lean on themselves.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pades/cross_reference.h"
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
// The nothrow form too (std::stable_sort's temporary buffer takes it), so that every delete
// meets memory from malloc.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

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
const auto xref_row = &PdfBuilder::stream_row;

// Compresses `head` followed by spaces up to `size` bytes in all, piece by piece: the bombs of
// these tests need no buffer of the size they decode to.
std::string compress_padded(const std::string& head, std::size_t size) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
  std::string piece = head;
  piece.resize(std::max(piece.size(), std::size_t{1} << 20), ' ');
  std::string out;
  std::vector<char> chunk(1 << 16);
  std::size_t left = size;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const std::size_t feed = std::min(left, piece.size());
    stream.next_in = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(feed);
    left -= feed;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream.avail_out = static_cast<uInt>(chunk.size());
      status = deflate(&stream, flush);
      out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0);
    piece.assign(piece.size(), ' ');
  }
  deflateEnd(&stream);
  return out;
}

// A document whose objects 10, 11, ... lie one in each of the object streams 1, 2, ..., each
// decoding to `each` bytes.
Bytes document_with_object_streams(std::size_t count, std::size_t each) {
  PdfBuilder builder;
  std::string rows;
  for (std::uint32_t stream = 1; stream <= count; ++stream) {
    rows += xref_row(1, static_cast<std::uint32_t>(builder.size()), 0);
    const std::string head = std::to_string(stream + 9) + " 0 (in " + std::to_string(stream + 9) + ")";
    builder.stream(stream, "/Type/ObjStm/N 1/First 5/Filter/FlateDecode", compress_padded(head, each));
  }
  const std::size_t xref = builder.size();
  rows += xref_row(1, static_cast<std::uint32_t>(xref), 0);
  for (std::uint32_t stream = 1; stream <= count; ++stream) rows += xref_row(2, stream, 0);
  const std::string index = "[1 " + std::to_string(count + 1) + " 10 " + std::to_string(count) + "]";
  builder.stream(static_cast<std::uint32_t>(count + 1),
                 "/Type/XRef/W[1 4 2]/Size " + std::to_string(10 + count) + "/Index" + index, rows);
  return builder.finish_with_startxref(xref);
}

// A small file's streams may inflate far more than the file's size: what bounds them is an
// absolute figure. A cross-reference stream of 1.25 MiB of rows in a file of a few hundred
// bytes is read, and its rows are what it takes of the budget.
TEST(DecodedSizeBudget, ASmallFileMayInflateFarPastItsSize) {
  PdfBuilder builder;
  const std::size_t one = builder.size();
  builder.object(1, "(one)");
  const std::string rows = xref_row(0, 0, 0xFFFF) + xref_row(1, static_cast<std::uint32_t>(one), 0) +
                           std::string(1280 << 10, '\0');
  const std::size_t xref = builder.size();
  builder.stream(2, "/Type/XRef/Filter/FlateDecode/W[1 4 2]/Size " + std::to_string(rows.size() / 7),
                 compress(rows));
  const Bytes bytes = builder.finish_with_startxref(xref);
  ASSERT_LT(64 * bytes.size(), rows.size());

  auto cross_reference = read_cross_reference(bytes, 0, xref);
  ASSERT_TRUE(cross_reference.has_value()) << cross_reference.error().text;
  EXPECT_EQ(cross_reference->decode_budget_left, kMaxDecodedTotalSize - rows.size());
  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {1, 0}), "(one)");
}

// A decompression bomb: a file of a few hundred kilobytes whose object stream inflates past the
// cap of one stream. Decoding stops at the cap, and nothing larger than the cap was allocated.
TEST(DecodedSizeBudget, ABombStopsAtTheCapOfOneStream) {
  const Bytes bytes = document_with_object_streams(1, kMaxDecodedStreamSize + (1 << 20));
  ASSERT_LT(bytes.size(), std::size_t{1} << 20);
  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;

  // What the cross-reference stream's three rows left of the budget, at most the cap.
  const std::size_t limit = std::min(kMaxDecodedStreamSize, kMaxDecodedTotalSize - 3 * 7);
  g_largest_allocation = 0;
  EXPECT_EQ(lookup(*document, {10, 0}), "error: couldn't decompress stream 1 0: decompressed size exceeds " +
                                            std::to_string(limit) + " bytes");
  EXPECT_LE(g_largest_allocation.load(), kMaxDecodedStreamSize);
}

// Decoded object streams stay in memory while the document is read, so the budget is shared by
// all of them: two streams that fit the cap of one stream each fill the total, and a third no
// longer fits.
TEST(DecodedSizeBudget, IsSharedByAllObjectStreamsOfADocument) {
  const std::size_t each = kMaxDecodedTotalSize / 2 - (1 << 10);
  ASSERT_LE(each, kMaxDecodedStreamSize);
  const Bytes bytes = document_with_object_streams(3, each);
  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;
  const std::size_t rows = 7 * 7;  // the cross-reference stream's
  EXPECT_EQ(lookup(*document, {10, 0}), "(in 10)");
  EXPECT_EQ(lookup(*document, {11, 0}), "(in 11)");
  EXPECT_EQ(lookup(*document, {12, 0}), "error: couldn't decompress stream 3 0: decompressed size exceeds " +
                                            std::to_string(kMaxDecodedTotalSize - rows - 2 * each) +
                                            " bytes");
  // The streams already decoded stay readable.
  EXPECT_EQ(lookup(*document, {10, 0}), "(in 10)");
}

TEST(ObjectStreams, AStreamThatClaimsToLiveInsideItselfIsNoObjectStream) {
  // Object 5 is listed as compressed in object stream 5, and object 6 as held by it.
  PdfBuilder builder;
  const std::size_t xref = builder.size();
  builder.stream(7, "/Type/XRef/W[1 4 2]/Size 8/Index[5 3]",
                 xref_row(2, 5, 0) + xref_row(2, 5, 1) + xref_row(1, static_cast<std::uint32_t>(xref), 0));
  auto document = open(builder.finish_with_startxref(xref));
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
  auto document = open(builder.finish_with_startxref(xref));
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
