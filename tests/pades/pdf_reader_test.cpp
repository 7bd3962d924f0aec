/*
 * Opens PDF byte buffers through `Document::read` and checks what comes back: version, trailer,
 * cross-reference data, objects and error texts. The input is a fixture file, a literal string
 * with hand-counted offsets, or bytes assembled by `PdfBuilder`. Results go through `written` or
 * `lookup`, which turn objects and failures into plain strings, so an expectation also depends on
 * the exact spacing and key order that `write_object` produces. Each test opens its own documents
 * and shares no state with the others. Several tests open a document that is partly broken,
 * because much of the damage must surface at the lookup of one object and not at opening.
 */
#include "pades/pdf_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pades/pdf_writer.h"
#include "pades/stream_decode.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::PdfBuilder;
using testing::read_fixture;
using testing::to_bytes;
using testing::to_string;

// shared_ptr from new, not make_shared: see signature_field.cpp on MinGW-w64.
ReadResult<Document> open(Bytes bytes) {
  // The bytes are taken by value and moved into a new shared buffer, so a caller that passes a
  // named buffer keeps its own copy to search for offsets afterwards.
  return Document::read(std::shared_ptr<const Bytes>(new Bytes(std::move(bytes))));
}

std::string written(const Object& object) {
  Bytes out;
  write_object(out, object);
  return to_string(out);
}

// Success gives a string too, so a document that opens against expectation shows up as a readable
// mismatch and `error()` is not called on a value.
std::string error_of(const ReadResult<Document>& document) {
  return document.has_value() ? "no error" : document.error().text;
}

// Folds both outcomes into one string. The "error: " prefix cannot be mistaken for a PDF string
// object, since those are written inside parentheses.
std::string lookup(const Document& document, ObjectId id) {
  auto object = document.get_object(id);
  return object.has_value() ? written(*object) : "error: " + object.error().text;
}

// A table of five objects "(object n)" whose entries `entry` writes from the object number and
// its offset as ten digits.
Bytes with_table_entries(const std::function<std::string(std::uint32_t, const std::string&)>& entry);

// What one fixture must yield. `trailer` is compared as serialised text, so the order of its keys
// counts as well as their values.
struct FixtureCase {
  const char* file;
  const char* version;
  XrefKind kind;
  std::uint32_t highest;
  std::string trailer;
};

// A table, not a parameterised suite: gtest's parameter generators compare type_info, which
// MinGW-w64 GCC 12 cannot link in C++23.
void expect_fixture_read(const FixtureCase& c) {
  // An ASSERT that fails below returns from this helper only; the loop in the calling test goes on
  // with the next fixture. The trace is what names the fixture in each failure.
  SCOPED_TRACE(c.file);
  const Bytes bytes = read_fixture(c.file);
  ASSERT_FALSE(bytes.empty());
  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(document->version(), c.version);
  EXPECT_EQ(document->cross_reference_kind(), c.kind);
  EXPECT_EQ(document->highest_object_number(), c.highest);
  EXPECT_EQ(written(Object(document->trailer())), c.trailer);

  // The start of the cross-reference data is the number after the last "startxref".
  const std::string text = to_string(bytes);
  // The search runs from the back because a file with incremental updates can hold several of
  // these keywords, and the last one counts.
  const std::size_t keyword = text.rfind("startxref");
  // 9 is the length of "startxref"; `stoull` then skips the line end, be it CR, LF or both, and
  // stops after the digits. The expected value is the number as written, even in
  // leading_bytes.pdf, where offsets count from the header and not from the first byte.
  EXPECT_EQ(document->start_of_cross_reference(), std::stoull(text.substr(keyword + 9)));

  // Fixtures used here must keep the catalog as object 1 and the page tree as object 2, both of
  // generation 0.
  auto catalog = document->get_object({1, 0});
  ASSERT_TRUE(catalog.has_value()) << catalog.error().text;
  EXPECT_EQ(written(*catalog->get_if<Dictionary>()->find("Type")), "/Catalog");
  auto pages = document->get_object({2, 0});
  ASSERT_TRUE(pages.has_value()) << pages.error().text;
  EXPECT_EQ(written(*pages->get_if<Dictionary>()->find("Type")), "/Pages");
}

TEST(Document, ReadsEachStructureVersionTrailerCrossReferenceAndObjects) {
  // Ends with the ">>" that closes the trailer, so it can only be the tail of an expected
  // dictionary.
  const std::string id = "/ID[<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]>>";
  const std::string plain = "<</Size 5/Root 1 0 R" + id;
  // In these fixtures the highest object number is one below Size, for example 5 with Size 6. A
  // later test covers a file where the two disagree.
  const FixtureCase cases[] = {
      {"classic.pdf", "1.7", XrefKind::kTable, 5, "<</Size 6/Root 1 0 R/Info 5 0 R" + id},
      {"incremental_prev.pdf", "1.7", XrefKind::kTable, 8, "<</Size 9/Root 1 0 R/Info 5 0 R>>"},
      // Length, W, then DecodeParms and Filter leave; each removal moves the last entry.
      {"xref_stream.pdf", "1.5", XrefKind::kStream, 7, "<</Type/XRef/Size 8/ID[<AA><BB>]/Root 1 0 R>>"},
      {"hybrid.pdf", "1.5", XrefKind::kTable, 7, "<</Size 8/Root 1 0 R>>"},
      {"cr_only.pdf", "1.7", XrefKind::kTable, 4, plain},
      {"crlf.pdf", "1.7", XrefKind::kTable, 4, plain},
      {"leading_bytes.pdf", "1.7", XrefKind::kTable, 4, plain},
      {"leading_bytes_absolute.pdf", "1.7", XrefKind::kTable, 4, plain},
      {"no_final_eol.pdf", "1.7", XrefKind::kTable, 4, plain},
      {"final_cr.pdf", "1.7", XrefKind::kTable, 4, plain},
      {"trailing_garbage.pdf", "1.7", XrefKind::kTable, 4, plain},
  };
  for (const FixtureCase& c : cases) expect_fixture_read(c);
}

// Documents that every reader opens although they bend the rules: a free-list head of generation
// 65536, a cross-reference stream whose Filter and DecodeParms are null, an object stream that
// inflates hundreds of times over, a cross-reference stream with the TIFF predictor, and the
// other standard filters in chains.
TEST(Document, ReadsDocumentsThatBendTheRules) {
  const std::string streams = "<</Type/XRef/Size 7/Root 1 0 R>>";
  const FixtureCase cases[] = {
      {"free_head_generation_65536.pdf", "1.7", XrefKind::kTable, 4,
       "<</Size 5/Root 1 0 R/ID[<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]>>"},
      {"xref_stream_filter_null.pdf", "1.5", XrefKind::kStream, 6, streams},
      {"object_stream_past_64x.pdf", "1.5", XrefKind::kStream, 6, streams},
      {"xref_stream_tiff_predictor.pdf", "1.5", XrefKind::kStream, 6, streams},
      {"streams_other_filters.pdf", "1.5", XrefKind::kStream, 7, "<</Type/XRef/Size 8/Root 1 0 R>>"},
  };
  for (const FixtureCase& c : cases) {
    expect_fixture_read(c);
    // The helper returns nothing, so the fixture is opened a second time to look at its page.
    auto document = open(read_fixture(c.file));
    ASSERT_TRUE(document.has_value()) << c.file;
    // Comparing only the beginning leaves the page's keys after MediaBox free to differ between
    // fixtures.
    EXPECT_TRUE(lookup(*document, {3, 0}).starts_with("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]"))
        << c.file << ": " << lookup(*document, {3, 0});
  }
  // The object stream is a small file's, and inflates far more than 64 times its size.
  const Bytes inflating = read_fixture("object_stream_past_64x.pdf");
  // Keeps the comparison below meaningful: with fewer than 4000 bytes, 64 times the file stays
  // under 256,000 bytes.
  ASSERT_LT(inflating.size(), 4000u);
  auto document = open(inflating);
  ASSERT_TRUE(document.has_value());
  auto stream = document->get_object({5, 0});
  ASSERT_TRUE(stream.has_value());
  auto decoded = decode_stream(*stream->get_if<Stream>(), {5, 0});
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  // Demands more than 64 times the file plus 1 MiB. A file of 3000 bytes would have to decode to
  // over 192,000 + 1,048,576 = 1,240,576 bytes, so a limit relative to the file size, even with
  // that much allowance, would refuse this fixture.
  EXPECT_GT(decoded->size(), 64 * inflating.size() + (1 << 20));
}

// Any generation is taken on a free entry, as the largest one; an entry in use must still have
// a generation of 16 bits.
TEST(Document, OnlyAFreeEntryMayHaveAGenerationBeyond16Bits) {
  auto document = open(with_table_entries([](std::uint32_t number, const std::string& offset) {
    // Each line built here is 20 bytes long, so only the generation and the type set these entries
    // apart. The body of object 2 is still in the file; its free entry is what hides it.
    if (number == 2) return std::string("0000000000 99999 f \n");
    return offset + (number == 3 ? " 65536 n \n" : " 00000 n \n");
  }));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {1, 0}), "(object 1)");
  EXPECT_EQ(lookup(*document, {2, 0}), "error: object ID 2 0 not found");
  // 65536 is one more than 16 bits can hold. The document opens all the same, and the error
  // appears when this entry is needed.
  EXPECT_EQ(lookup(*document, {3, 0}), "error: couldn't parse input: invalid cross reference table");
  EXPECT_EQ(lookup(*document, {4, 0}), "(object 4)");
}

TEST(Document, ANewerSectionWinsAndItsFreeEntriesHideOlderObjects) {
  auto document = open(read_fixture("incremental_prev.pdf"));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {3, 0}),
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.276 841.89]/Contents 4 0 R/Resources<<>>>>");
  EXPECT_EQ(lookup(*document, {5, 0}), "<</Producer(fixture)>>");
  EXPECT_EQ(lookup(*document, {7, 0}), "(added in the update)");
  EXPECT_EQ(lookup(*document, {8, 0}), "42");
  // An entry exists but is free, hence "not found". A number without any entry gives "missing xref
  // entry" instead.
  EXPECT_EQ(lookup(*document, {6, 0}), "error: object ID 6 0 not found");
}

TEST(Document, ReadsObjectsFromObjectStreamsThroughAPredictedCrossReferenceStream) {
  // Both files must give identical objects, although the first reports its cross-reference kind as
  // a stream and the second as a table.
  for (const char* file : {"xref_stream.pdf", "hybrid.pdf"}) {
    auto document = open(read_fixture(file));
    ASSERT_TRUE(document.has_value()) << file << ": " << document.error().text;
    EXPECT_EQ(lookup(*document, {3, 0}), "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>")
        << file;
    EXPECT_EQ(lookup(*document, {2, 0}), "<</Type/Pages/Kids[3 0 R]/Count 1>>") << file;
    // The content is exactly 15 bytes; the line end before "endstream" comes from the writer and
    // is not part of it.
    EXPECT_EQ(lookup(*document, {4, 0}), "<</Length 15>>stream\n0 0 m 10 10 l S\nendstream") << file;
  }
}

TEST(Document, CountsOffsetsFromTheHeaderWhenTheFileDoes) {
  auto relative = open(read_fixture("leading_bytes.pdf"));
  ASSERT_TRUE(relative.has_value());
  // The mail-style header line and the blank line after it take 29 + 4 = 33 bytes, which is then
  // the base added to offsets in this file.
  EXPECT_EQ(relative->offset_base(), std::string("Content-Type: application/pdf\r\n\r\n").size());
  auto absolute = open(read_fixture("leading_bytes_absolute.pdf"));
  ASSERT_TRUE(absolute.has_value());
  // This file also has bytes before its header, but its offsets already count from the first byte.
  // Adding a base would shift every lookup, which the object read next would reveal.
  EXPECT_EQ(absolute->offset_base(), 0u);
  EXPECT_EQ(lookup(*absolute, {2, 0}), "<</Type/Pages/Kids[3 0 R]/Count 1>>");
}

TEST(Document, OpeningFailsWithTheReaderTexts) {
  struct Case {
    std::string input;
    const char* error;
  };
  // The header "%PDF-1.7" and its line end take 9 bytes, so a startxref of 9 points right behind
  // them: at "nothing here" in one case and at "xref" in the later ones. The last two have a valid
  // first table and fail on the 5000 in Prev or XRefStm, which lies past the end of the input.
  const Case cases[] = {
      {"", "couldn't parse input: invalid file header"},
      {"just some text", "couldn't parse input: invalid file header"},
      {"%PDF-\nstartxref\n0\n%%EOF", "couldn't parse input: invalid file header"},
      {"%PDF-1.7\n1 0 obj\n<<>>\nendobj\n", "couldn't parse input: invalid file trailer"},
      {"%PDF-1.7\nstartxref\nabc\n%%EOF", "couldn't parse input: invalid file trailer"},
      {"%PDF-1.7\nstartxref\n99999\n%%EOF", "failed parsing cross reference table: invalid start value"},
      {"%PDF-1.7\nnothing here\nstartxref\n9\n%%EOF", "couldn't parse input: invalid cross reference table"},
      {"%PDF-1.7\nxref\n0 1\n0000000000 65535 x \ntrailer\n<<>>\nstartxref\n9\n%%EOF",
       "couldn't parse input: invalid cross reference table"},
      {"%PDF-1.7\nxref\n0 1\n0000000000 65535 f \ntrailer\n<</Prev 5000>>\nstartxref\n9\n%%EOF",
       "failed parsing cross reference table: invalid start value in Prev field"},
      {"%PDF-1.7\nxref\n0 1\n0000000000 65535 f \ntrailer\n<</XRefStm 5000>>\nstartxref\n9\n%%EOF",
       "failed parsing cross reference table: invalid start value of XRefStm"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(open(to_bytes(c.input))), c.error) << c.input;
}

TEST(Document, APrevChainThatLoopsEndsAtTheRepeatedSection) {
  // The section's Prev points at itself.
  const std::string text =
      "%PDF-1.4\n1 0 obj\n(one)\nendobj\nxref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
      "trailer\n<</Size 2/Prev 30/Root 1 0 R>>\nstartxref\n30\n%%EOF\n";
  // The pieces before "xref" take 9 + 8 + 6 + 7 = 30 bytes, so startxref and Prev both name the
  // same section. Without a check for sections already visited, reading would not end. Editing the
  // text means recounting both numbers and the 9 in the entry of object 1.
  auto document = open(to_bytes(text));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {1, 0}), "(one)");
  // Prev is removed from the trailer the document reports, as it describes one section and not the
  // document.
  EXPECT_EQ(written(Object(document->trailer())), "<</Size 2/Root 1 0 R>>");
}

TEST(Document, HighestObjectNumberComesFromTheEntriesNotFromSize) {
  PdfBuilder builder;
  // Size 3 allows for numbers up to 2 only, yet object 41 has an entry. Going by Size would hide
  // that the number is taken.
  builder.object(1, "<</Type/Catalog>>").object(41, "(last)");
  auto document = open(builder.finish_with_table("<</Size 3/Root 1 0 R>>"));
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->highest_object_number(), 41u);
}

TEST(Document, LookupFailuresUseTheReaderTexts) {
  PdfBuilder builder;
  builder.object(1, "(fine)").object(2, "(generation 0)");
  // Entry 3 leads to an object that calls itself 4, which shows that the number in the object's
  // own header is compared with the one asked for.
  builder.mark(3).raw("4 0 obj\n(wrong number)\nendobj\n");
  builder.mark(5).raw("5 0 obj\n<</Broken[[[ (unterminated\nendobj\n");
  builder.mark(6).raw("garbage\n");
  Bytes bytes = builder.finish_with_table("<</Size 7/Root 1 0 R>>");
  // Entry 7 points past the end of the file.
  const std::string text = to_string(bytes);
  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;

  EXPECT_EQ(lookup(*document, {1, 0}), "(fine)");
  // Object 2 exists with generation 0; asking for generation 1 must not return it.
  EXPECT_EQ(lookup(*document, {2, 1}), "error: object ID 2 1 not found");
  EXPECT_EQ(lookup(*document, {9, 0}), "error: missing xref entry");
  EXPECT_EQ(lookup(*document, {3, 0}), "error: found object ID does not match expected object ID");
  // The offset is looked up in the finished bytes, so the test survives changes in layout. The
  // reported offset is where the object starts, not where parsing gave up inside it.
  const std::size_t offset_5 = text.find("5 0 obj");
  EXPECT_EQ(lookup(*document, {5, 0}),
            "error: invalid indirect object at byte offset " + std::to_string(offset_5));
  const std::size_t offset_6 = text.find("garbage");
  EXPECT_EQ(lookup(*document, {6, 0}),
            "error: invalid indirect object at byte offset " + std::to_string(offset_6));
}

TEST(Document, AnOffsetOutsideTheFileIsAnInvalidByteOffset) {
  const std::string text =
      "%PDF-1.4\nxref\n0 2\n0000000000 65535 f \n0000099999 00000 n \n"
      "trailer\n<</Size 2>>\nstartxref\n9\n%%EOF\n";
  // Opening succeeds because the offset of an object is not followed until the object is asked
  // for. A startxref outside the file, by contrast, already fails the opening. The trailer has no
  // Root, which opening does not object to either.
  auto document = open(to_bytes(text));
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(lookup(*document, {1, 0}), "error: invalid byte offset");
}

TEST(Document, ReferenceCyclesAndLongChainsAreDetected) {
  PdfBuilder builder;
  builder.object(1, "2 0 R").object(2, "1 0 R");
  // 3 -> 4 -> ... -> 3 + 2*limit
  const std::uint32_t chain_end = 3 + 2 * Document::kMaxResolutionDepth;
  // The loop stops one short of `chain_end`, whose object is the string that ends the chain. No
  // object repeats on the way, so only the depth limit can stop the walk from object 3, not the
  // detection of cycles.
  for (std::uint32_t n = 3; n < chain_end; ++n) builder.object(n, std::to_string(n + 1) + " 0 R");
  builder.object(chain_end, "(end)");
  auto document = open(builder.finish_with_table("<</Size 100>>"));
  ASSERT_TRUE(document.has_value());

  auto cycle = document->resolve(Object(Reference{1, 0}));
  ASSERT_FALSE(cycle.has_value());
  EXPECT_EQ(cycle.error().text, "reference cycle with object ID 1 0");
  auto chain = document->resolve(Object(Reference{3, 0}));
  ASSERT_FALSE(chain.has_value());
  EXPECT_EQ(chain.error().text, "dereferencing object reached limit, may indicate a reference cycle");
  // Three references lead from here to the string, so a chain within the limit resolves to its
  // final value.
  auto short_chain = document->resolve(Object(Reference{chain_end - 3, 0}));
  ASSERT_TRUE(short_chain.has_value());
  EXPECT_EQ(written(*short_chain), "(end)");
}

TEST(Document, StreamLengthsDirectIndirectWrongAndSelfReferring) {
  PdfBuilder builder;
  // An indirect Length that is right: the content may even contain the word endstream.
  builder.object(1, "<</Length 2 0 R>>\nstream\nabc endstream xyz\nendstream").object(2, "17");
  // After 4 bytes the reader stands at "efgh" and not at "endstream", so the length cannot be
  // right and the content has to be found by searching for the keyword.
  builder.object(3, "<</Length 4>>\nstream\nabcdefgh\nendstream");       // too short
  builder.object(4, "<</Length 4000>>\nstream\nabcdefgh\r\nendstream");  // too long
  // Finding the length would need the very object being read. The lookup must fall back to the
  // search instead of recursing.
  builder.object(5, "<</Length 5 0 R>>\nstream\nself\nendstream");       // refers to itself
  builder.object(6, "<<>>\nstream\r\nnone\nendstream");                  // missing
  auto document = open(builder.finish_with_table("<</Size 7>>"));
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(lookup(*document, {1, 0}), "<</Length 2 0 R>>stream\nabc endstream xyz\nendstream");
  // All eight bytes come back while the dictionary still says 4: recovery corrects the content and
  // leaves Length as written. Code that needs the true size must take it from the content.
  EXPECT_EQ(lookup(*document, {3, 0}), "<</Length 4>>stream\nabcdefgh\nendstream");
  // The CR LF before "endstream" is dropped as one line end; leaving the CR would make the content
  // nine bytes.
  EXPECT_EQ(lookup(*document, {4, 0}), "<</Length 4000>>stream\nabcdefgh\nendstream");
  EXPECT_EQ(lookup(*document, {5, 0}), "<</Length 5 0 R>>stream\nself\nendstream");
  EXPECT_EQ(lookup(*document, {6, 0}), "<<>>stream\nnone\nendstream");
}

TEST(Document, ACompressedObjectNeedsARealObjectStream) {
  // Objects 2 and 3 claim to live in object streams 1 (not a stream) and 9 (no entry).
  PdfBuilder builder;
  builder.object(1, "(not a stream)");
  // Each row is 1 + 4 + 2 = 7 bytes: type, then two big-endian fields. The second row reads as
  // type 2, stream 1, index 0. The explicit length 7 is needed because the rows contain zero
  // bytes, at which a plain literal would be cut off.
  const std::string content = std::string("\x01\x00\x00\x00\x09\x00\x00", 7) +
                              std::string("\x02\x00\x00\x00\x01\x00\x00", 7) +
                              std::string("\x02\x00\x00\x00\x09\x00\x00", 7);
  // Taken before the stream is appended, so that it is the offset at which the cross-reference
  // stream's object starts.
  const std::size_t xref = builder.size();
  builder.stream(4, "/Type/XRef/Size 4/W[1 4 2]/Index[1 3]", content);
  auto document = open(builder.finish_with_startxref(xref));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {2, 0}), "error: invalid object stream: object 1 0 is not a stream");
  EXPECT_EQ(lookup(*document, {3, 0}), "error: invalid object stream: object 9 is not an object stream");
}

TEST(Document, AnObjectNoOneAsksForMayBeDamaged) {
  auto document = open(read_fixture("damaged_elsewhere.pdf"));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {3, 0}),
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<<>>>>");
  EXPECT_TRUE(lookup(*document, {5, 0}).starts_with("error: invalid indirect object at byte offset "));
}

// Objects 1 to 5, each "(object N)", then a table for objects 0 to 5 whose entry lines after
// the free head `entry` writes from the object's number and offset.
Bytes with_table_entries(const std::function<std::string(std::uint32_t, const std::string&)>& entry) {
  PdfBuilder builder;
  for (std::uint32_t number = 1; number <= 5; ++number)
    builder.object(number, "(object " + std::to_string(number) + ")");
  // "0 6" announces the free head and five entries. Nothing is added between entries, so `entry`
  // must return a whole line including its line end.
  std::string table = "xref\n0 6\n0000000000 65535 f \n";
  for (std::uint32_t number = 1; number <= 5; ++number) {
    // The offset as a table entry writes it, ten digits.
    table += entry(number, PdfBuilder::entry(*builder.offset_of(number)).substr(0, 10));
  }
  return builder.finish_with_written_table(table, "<</Size 6>>");
}

// Entries are found by position when they all have one length; every other layout the table
// grammar allows reads the same.
TEST(Document, TableEntriesOfEveryLayoutReadTheSame) {
  struct Case {
    const char* layout;
    std::function<std::string(std::uint32_t, const std::string&)> entry;
  };
  // The layouts "20 bytes each" and "CR LF" match the 20 bytes of the free head. In the other
  // layouts at least one entry has a different length, so multiplying the object number by 20
  // would miss some entries.
  const Case cases[] = {
      {"20 bytes each", [](std::uint32_t, const std::string& offset) { return offset + " 00000 n \n"; }},
      {"19 bytes each", [](std::uint32_t, const std::string& offset) { return offset + " 00000 n\n"; }},
      {"CR LF", [](std::uint32_t, const std::string& offset) { return offset + " 00000 n\r\n"; }},
      // The last entry lies where entries of 20 bytes put it, the ones between do not.
      {"lengths that even out",
       [](std::uint32_t number, const std::string& offset) {
         // With the head, the lengths are 20, 20, 22, 19, 19 and 20, so the entries start at 0,
         // 20, 40, 62, 81 and 100. Entry 5 sits at 5 * 20 = 100 although 3 and 4 are off by 2 and
         // 1. Checking just the last position would wrongly take the table as regular.
         return offset + (number == 2                  ? " 00000 n  \r\n"
                          : number == 3 || number == 4 ? " 00000 n\n"
                                                       : " 00000 n \n");
       }},
      {"short tokens",
       [](std::uint32_t, const std::string& offset) {
         // Going through a number strips the leading zeros, so an offset of 0000000009 becomes the
         // entry "9 0 n".
         return std::to_string(std::stoul(offset)) + " 0 n\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    auto document = open(with_table_entries(c.entry));
    ASSERT_TRUE(document.has_value()) << document.error().text;
    EXPECT_EQ(document->highest_object_number(), 5u);
    for (std::uint32_t number = 1; number <= 5; ++number) {
      EXPECT_EQ(lookup(*document, {number, 0}), "(object " + std::to_string(number) + ")");
    }
    // Object 0 has an entry, the free head, while 6 lies outside the table; the two errors keep
    // these cases apart.
    EXPECT_EQ(lookup(*document, {0, 0}), "error: object ID 0 0 not found");
    EXPECT_EQ(lookup(*document, {6, 0}), "error: missing xref entry");
  }
}

// An entry is read when its object is: a damaged one fails that lookup, not the others.
TEST(Document, ADamagedTableEntryFailsOnlyItsOwnLookup) {
  auto document = open(with_table_entries([](std::uint32_t number, const std::string& offset) {
    // The damaged offset is still ten characters, so the entry keeps its 20 bytes and the
    // positions of its neighbours stay right.
    return (number == 3 ? std::string("00000x0009") : offset) + " 00000 n \n";
  }));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {2, 0}), "(object 2)");
  EXPECT_EQ(lookup(*document, {3, 0}), "error: couldn't parse input: invalid cross reference table");
  EXPECT_EQ(lookup(*document, {4, 0}), "(object 4)");
}

// The highest object number skips the rows of reserved types at a stream's end and the rows
// its data does not hold.
TEST(Document, HighestObjectNumberOfAStreamSkipsReservedAndMissingRows) {
  PdfBuilder builder;
  builder.object(1, "(one)");
  const auto row = [](std::uint8_t type, std::uint32_t offset) {
    return PdfBuilder::stream_row(type, offset, 0);
  };
  const std::uint32_t one = static_cast<std::uint32_t>(*builder.offset_of(1));
  // Must be read before the stream is added, since it becomes the startxref value.
  const std::size_t xref = builder.size();
  // Index promises objects 0 to 3 and 10 to 19; the data holds 0 to 3 and 10 to 11, and 11 is
  // of a reserved type.
  builder.stream(4, "/Type/XRef/Size 20/W[1 4 2]/Index[0 4 10 10]",
                 row(0, 0) + row(1, one) + row(0, 0) + row(0, 0) + row(0, 0) + row(7, 0));
  auto document = open(builder.finish_with_startxref(xref));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  // Index calls for 4 + 10 = 14 rows, but the data has six, 42 bytes. Row 10 is free and still
  // counts; row 11 has type 7 and does not, and 12 to 19 have no row.
  EXPECT_EQ(document->highest_object_number(), 10u);
  EXPECT_EQ(lookup(*document, {1, 0}), "(one)");
  // A row of a reserved type is treated like a row that is not there.
  EXPECT_EQ(lookup(*document, {11, 0}), "error: missing xref entry");
  EXPECT_EQ(lookup(*document, {12, 0}), "error: missing xref entry");
}

TEST(Document, TruncatedDocumentsFailCleanly) {
  const Bytes whole = read_fixture("xref_stream.pdf");
  ASSERT_FALSE(whole.empty());
  const std::size_t keyword = to_string(whole).rfind("startxref");
  // Tries every proper prefix of the file, from empty to one byte short of the whole.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    auto document = open(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    // Up to this length the file holds at most the keyword and one byte after it, so no digit of
    // the offset is there and opening must fail. Longer prefixes may open or not, and either is
    // accepted.
    if (length <= keyword + 10) {
      EXPECT_FALSE(document.has_value()) << length;
    }
    if (!document) continue;
    // The results are ignored on purpose: each lookup just has to return, be it with an object or
    // an error. The range runs one past the fixture's highest object number, 7, to include a
    // missing entry.
    for (std::uint32_t n = 0; n <= 8; ++n) (void)document->get_object({n, 0});
  }
}

}  // namespace
}  // namespace veltrano::pades
