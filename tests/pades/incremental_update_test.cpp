/*
 * Checks, mostly byte for byte, what write_incremental_update appends to a PDF. Most tests let
 * prepare_signature_field read an input and add the signature's objects, then write the update;
 * some change its objects, marker or highest number in between. Inputs are fixtures or PdfBuilder
 * documents, and a fixed signing time keeps the output repeatable. The later tests cover writing
 * into the input's own buffer, sparse object numbers and the upper limit on those numbers.
 */
#include "pades/incremental_update.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pades/signature_field.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::PdfBuilder;
using testing::placeholder_signature;
using testing::read_fixture;
using testing::to_bytes;
using testing::to_string;

// The comment line that follows the update's header. Its four bytes are all 0x80 or above, which
// marks the file as binary to programs that look at its first lines.
const std::string kMarker = "%\xBB\xAD\xC0\xDE\n";

std::string entry(std::size_t offset) { return PdfBuilder::entry(offset); }

// Uses EXPECT because gtest's ASSERT macros need a function returning void. On failure it returns
// an empty string, so the caller's comparison fails as well instead of reading a missing value.
std::string write(const Bytes& input) {
  auto update = prepare_signature_field(input, testing::kSigningTime);
  EXPECT_TRUE(update.has_value()) << update.error().message;
  if (!update) return {};
  auto output = write_incremental_update(*update);
  EXPECT_TRUE(output.has_value());
  return output ? to_string(*output) : std::string();
}

// Ten objects: catalog 1, pages 2, page 3, info 9, fillers.
PdfBuilder ten_objects() {
  PdfBuilder builder;
  // UserUnit is written as 612.0 here but expected as 612 in the updates: the rewritten page is
  // printed from its parsed values, not copied from the input.
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.276 841.89]/UserUnit 612.0>>");
  // The fillers make 10 the highest number in use, so the numbers of the added objects follow from
  // it.
  for (std::uint32_t n = 4; n <= 10; ++n) builder.object(n, n == 9 ? "<</Producer(test)>>" : "null");
  return builder;
}

TEST(WriteIncrementalUpdate, TableUpdateMatchesTheWorkedExampleByteForByte) {
  const Bytes input = ten_objects().finish_with_table("<</Size 11/Root 1 0 R/Info 9 0 R>>");
  const std::string in = to_string(input);
  // Skips the nine letters of startxref and the line end; stoul then stops at the first character
  // that is not a digit. The last startxref is the one in force, and its offset must come back as
  // the update's Prev.
  const std::size_t prev = std::stoul(in.substr(in.rfind("startxref") + 10));

  std::string expected = in + "%PDF-1.7\n" + kMarker;
  // Each offset is the length of the expected text just before its object is added, so the table
  // is checked against positions worked out here, not against the writer's own.
  const std::size_t at1 = expected.size();
  expected += "1 0 obj\n<</Type/Catalog/Pages 2 0 R/AcroForm 13 0 R>>\nendobj\n";
  const std::size_t at3 = expected.size();
  expected +=
      "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.276 841.89]/UserUnit 612/Annots[12 0 "
      "R]>>\nendobj\n";
  const std::size_t at11 = expected.size();
  expected += "11 0 obj\n" + placeholder_signature() + "\nendobj\n";
  const std::size_t at12 = expected.size();
  expected +=
      "12 0 obj\n<</FT/Sig/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/T(Signature1)/F 132/P 3 0 R/V 11 0 "
      "R>>\nendobj\n";
  const std::size_t at13 = expected.size();
  expected += "13 0 obj\n<</Fields[12 0 R]/SigFlags 3>>\nendobj\n";
  const std::size_t xref = expected.size();
  // Object 1 directly follows the free head 0, so the two share the subsection 0 2. The page
  // stands alone as 3 1, and the new signature, widget and form are 11 3.
  expected += "xref\n0 2\n0000000000 65535 f \n" + entry(at1) + "3 1\n" + entry(at3) + "11 3\n" +
              entry(at11) + entry(at12) + entry(at13);
  // Size is one more than the highest number, 13 + 1 = 14.
  expected += "trailer\n<</Size 14/Root 1 0 R/Info 9 0 R/Prev " + std::to_string(prev) + ">>";
  expected += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF";

  EXPECT_EQ(write(input), expected);
}

TEST(WriteIncrementalUpdate, StreamInputGetsAnUncompressedCrossReferenceStream) {
  PdfBuilder builder = ten_objects();
  // The input's cross-reference stream is itself object 11, so new numbers begin at 12, one later
  // than with a table. The update's own stream takes 15, which makes Size 16.
  const Bytes input = builder.finish_with_stream(11, "/Root 1 0 R/Info 9 0 R");
  const std::string in = to_string(input);
  const std::size_t prev = std::stoul(in.substr(in.rfind("startxref") + 10));

  std::string expected = in + "%PDF-1.7\n" + kMarker;
  const std::size_t at1 = expected.size();
  expected += "1 0 obj\n<</Type/Catalog/Pages 2 0 R/AcroForm 14 0 R>>\nendobj\n";
  const std::size_t at3 = expected.size();
  expected +=
      "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.276 841.89]/UserUnit 612/Annots[13 0 "
      "R]>>\nendobj\n";
  const std::size_t at12 = expected.size();
  expected += "12 0 obj\n" + placeholder_signature() + "\nendobj\n";
  const std::size_t at13 = expected.size();
  expected +=
      "13 0 obj\n<</FT/Sig/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/T(Signature1)/F 132/P 3 0 R/V 12 0 "
      "R>>\nendobj\n";
  const std::size_t at14 = expected.size();
  expected += "14 0 obj\n<</Fields[13 0 R]/SigFlags 3>>\nendobj\n";
  const std::size_t at15 = expected.size();
  std::string content;
  // Each entry follows W [1 4 2]: type 1, a four-byte offset with the high byte first, and a
  // two-byte generation. An offset of 300 gives 00 00 01 2C. Six entries of 7 bytes make the
  // Length of 42, and the stream lists itself as the last. No free head is listed, so Index starts
  // at 1.
  for (const std::size_t offset : {at1, at3, at12, at13, at14, at15}) {
    content += '\x01';
    for (int shift = 24; shift >= 0; shift -= 8) content += static_cast<char>((offset >> shift) & 0xFF);
    // The explicit count is needed: without it the string would end at the first zero byte and be
    // empty.
    content += std::string("\x00\x00", 2);
  }
  // The input's dictionary, after the reader's removals (each moves the last entry into the gap)
  // and the writer's steps: Type and Size in place; Prev, W, Index and Length appended.
  expected += "15 0 obj\n<</Type/XRef/Size 16/Info 9 0 R/Root 1 0 R/Prev " + std::to_string(prev) +
              "/W[1 4 2]/Index[1 1 3 1 12 4]/Length 42>>stream\n" + content + "\nendstream \nendobj\n";
  expected += "\nstartxref\n" + std::to_string(at15) + "\n%%EOF";

  const std::string output = write(input);
  EXPECT_EQ(output, expected);
  // Both searches start at the end of the input, so only the update is looked at. The leading line
  // feed keeps startxref from matching.
  EXPECT_EQ(output.find("\nxref\n", in.size()), std::string::npos);
  EXPECT_EQ(output.find("trailer", in.size()), std::string::npos);
}

TEST(WriteIncrementalUpdate, OneLineFeedSeparatesTheUpdateFromAnInputNotEndingInOne) {
  struct Case {
    const char* file;
    const char* joint;
  };
  // Whatever the input ends in, exactly one line feed stands before the update's header. A
  // carriage return at the end is kept, so it forms a CR LF pair with that line feed.
  const Case cases[] = {
      {"classic.pdf", "%%EOF\n%PDF-1.7\n"},
      {"no_final_eol.pdf", "%%EOF\n%PDF-1.7\n"},
      {"final_cr.pdf", "%%EOF\r\n%PDF-1.7\n"},
      {"crlf.pdf", "%%EOF\r\n%PDF-1.7\n"},
  };
  for (const Case& c : cases) {
    const Bytes input = read_fixture(c.file);
    const std::string output = write(input);
    ASSERT_GE(output.size(), input.size()) << c.file;
    EXPECT_EQ(output.substr(0, input.size()), to_string(input)) << c.file;
    // The marker is looked up in the input, since the output's last %%EOF belongs to the update.
    // The position holds in both because the input is an unchanged prefix.
    const std::size_t tail = to_string(input).rfind("%%EOF");
    EXPECT_EQ(output.substr(tail, std::string(c.joint).size()), c.joint) << c.file;
  }
}

TEST(WriteIncrementalUpdate, FirstSubsectionHoldsOnlyTheFreeHeadWhenObjectOneIsNotRewritten) {
  PdfBuilder builder;
  // Object 1 is the info dictionary's slot here and the catalog is object 2, so the update leaves
  // 1 alone and the free head has no neighbour to share its subsection with.
  builder.object(1, "(info)")
      .object(2, "<</Type/Catalog/Pages 3 0 R>>")
      .object(3, "<</Type/Pages/Kids[4 0 R]>>");
  builder.object(4, "<</Type/Page>>");
  const std::string output = write(builder.finish_with_table("<</Size 5/Root 2 0 R/Info 1 0 R>>"));
  const std::size_t xref = output.rfind("\nxref\n") + 1;
  ASSERT_NE(xref, std::string::npos);
  // The 36 characters are 5 for xref, 4 for the header 0 1, 20 for the free entry, 4 for the
  // header 2 1, and the first 3 digits of the catalog's offset.
  EXPECT_EQ(output.substr(xref, 36), "xref\n0 1\n0000000000 65535 f \n2 1\n000");
  // The rewritten page 4 and the three new objects 5 to 7 form one run.
  EXPECT_NE(output.find("\n4 4\n", xref), std::string::npos);
}

TEST(WriteIncrementalUpdate, OffsetsOfAFileCountingFromItsHeaderCountFromThereToo) {
  const Bytes input = read_fixture("leading_bytes.pdf");
  // Must match the bytes before the fixture's header, 33 of them. An object at byte 1033 of the
  // file is therefore listed at 1000.
  const std::size_t prefix = std::string("Content-Type: application/pdf\r\n\r\n").size();
  const std::string output = write(input);
  const std::size_t xref = output.rfind("\nxref\n") + 1;
  EXPECT_TRUE(output.ends_with("startxref\n" + std::to_string(xref - prefix) + "\n%%EOF"));
  // Searching from the end of the input finds the rewritten catalog, not the original one.
  const std::size_t catalog = output.find("1 0 obj", input.size());
  EXPECT_NE(output.find(entry(catalog - prefix), xref), std::string::npos);
}

TEST(WriteIncrementalUpdate, LeavesOutStructuralObjectsAndRefusesALowMarker) {
  auto update = prepare_signature_field(read_fixture("classic.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value());
  Dictionary object_stream;
  object_stream.set("Type", Object(name("ObjStm")));
  // The structural types are planted under numbers 2 and 4, replacing whatever the update held
  // there; the writer has to recognise them by their Type entry.
  update->objects.insert_or_assign(ObjectId{2, 0}, Object(Stream{object_stream, {}}));
  Dictionary linearized;
  linearized.set("Type", Object(name("Linearized")));
  update->objects.insert_or_assign(ObjectId{4, 0}, Object(linearized));
  auto output = write_incremental_update(*update);
  ASSERT_TRUE(output.has_value());
  const std::string text = to_string(*output);
  // The line feed before the number keeps a longer one, such as 12 0 obj, from matching.
  EXPECT_EQ(text.find("\n2 0 obj", update->input->size()), std::string::npos);
  EXPECT_EQ(text.find("\n4 0 obj", update->input->size()), std::string::npos);

  // One ASCII byte among the four, here 0x41, is enough for a refusal. The earlier write took the
  // update by reference, so the same one can be written again.
  update->marker = {0xBB, 0x41, 0xC0, 0xDE};
  auto refused = write_incremental_update(*update);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (HostError{kSignFailed, "save incremental: Invalid binary mark"}));
}

TEST(WriteIncrementalUpdate, ScalarAndNameObjectsGetTheirSpaces) {
  auto update = prepare_signature_field(read_fixture("classic.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value());
  update->objects.insert_or_assign(ObjectId{20, 0}, Object(7));
  update->objects.insert_or_assign(ObjectId{21, 0}, Object(name("N")));
  update->objects.insert_or_assign(ObjectId{22, 0}, Object(String{"s", StringForm::kLiteral}));
  // Set by hand because the objects went straight into the map and not through add_object.
  update->highest_object_number = 22;
  auto output = write_incremental_update(*update);
  ASSERT_TRUE(output.has_value());
  const std::string text = to_string(*output);
  // A number is set off by a space on both sides, a name only by one after it, and a string by
  // none.
  EXPECT_NE(text.find("20 0 obj\n 7 \nendobj\n21 0 obj\n/N \nendobj\n22 0 obj\n(s)\nendobj\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n20 3\n"), std::string::npos);
}

}  // namespace
}  // namespace veltrano::pades

namespace veltrano::pades {
namespace {

// Taken over, an update is appended to the input's own buffer when it has room: the same bytes
// as the copying writer gives, without a copy of the document; with no room, still the same
// bytes.
TEST(WriteIncrementalUpdate, TakenOverAppendsToTheInputInPlace) {
  for (const char* name : {"classic.pdf", "xref_stream.pdf", "incremental_prev.pdf", "no_final_eol.pdf"}) {
    const Bytes input = testing::read_fixture(name);
    ASSERT_FALSE(input.empty()) << name;
    auto copied = prepare_signature_field(input, testing::kSigningTime);
    ASSERT_TRUE(copied.has_value()) << name << ": " << copied.error().message;
    // The copying writer's output is the reference for each of the variants below.
    const auto expected = write_incremental_update(*copied);
    ASSERT_TRUE(expected.has_value()) << name;

    // With no spare room the buffer has to grow, so only the bytes are compared; with kUpdateRoom
    // the address must stay the same too.
    for (const std::size_t room : {std::size_t{0}, kUpdateRoom}) {
      Bytes roomy;
      // Reserving before the copy matters: assign then fills the buffer already there and leaves
      // the spare room behind the document.
      roomy.reserve(input.size() + room);
      roomy.assign(input.begin(), input.end());
      // Moving a vector hands over its storage, so an equal address at the end shows the document
      // was never copied on its way through prepare and write.
      const std::uint8_t* buffer = roomy.data();
      auto update = prepare_signature_field(std::move(roomy), testing::kSigningTime);
      ASSERT_TRUE(update.has_value()) << name;
      const auto output = write_incremental_update(std::move(*update));
      ASSERT_TRUE(output.has_value()) << name;
      EXPECT_EQ(*output, *expected) << name << " room " << room;
      if (room > 0) {
        EXPECT_EQ(output->data(), buffer) << name;
      }
    }

    // Held elsewhere too, the input is copied and stays as it was.
    const auto shared = std::shared_ptr<Bytes>(new Bytes(input));
    auto update = prepare_signature_field(shared, testing::kSigningTime);
    ASSERT_TRUE(update.has_value()) << name;
    const auto output = write_incremental_update(std::move(*update));
    ASSERT_TRUE(output.has_value()) << name;
    EXPECT_EQ(*output, *expected) << name;
    EXPECT_EQ(*shared, input) << name;
  }
}

}  // namespace
}  // namespace veltrano::pades

namespace veltrano::pades {
namespace {

// The table's subsections come from the objects the update holds, whatever their numbers: a
// sparse set spread over millions of numbers gives one subsection per run.
TEST(WriteIncrementalUpdate, SubsectionsFollowTheObjectsOfASparseSet) {
  auto update = prepare_signature_field(testing::read_fixture("classic.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value());
  update->objects.clear();
  // Given out of order on purpose; the table must still come out in ascending order.
  for (const std::uint32_t number : {4000000u, 2u, 1u, 7u, 8u, 3u, 8388606u})
    update->objects.insert_or_assign(ObjectId{number, 0}, Object(static_cast<std::int64_t>(number)));
  update->highest_object_number = 8388606;
  auto output = write_incremental_update(*update);
  ASSERT_TRUE(output.has_value()) << output.error().message;
  const std::string text = to_string(*output);
  const std::size_t xref = text.rfind("\nxref\n");
  ASSERT_NE(xref, std::string::npos);
  const std::size_t trailer = text.find("trailer\n", xref);
  std::string headers;
  // Starts past the six characters of the xref line. An entry has 19 characters before its line
  // feed and the longest header here has 9, so a length below 12 picks out the headers.
  for (std::size_t line = xref + 6; line < trailer;) {
    const std::size_t end = text.find('\n', line);
    if (end - line < 12) headers += text.substr(line, end - line) + ";";
    line = end + 1;
  }
  // Objects 1 to 3 join the free head as 0 4, 7 and 8 form 7 2, and the two distant numbers stand
  // alone. Gaps get no entries.
  EXPECT_EQ(headers, "0 4;7 2;4000000 1;8388606 1;");
  EXPECT_NE(text.find("/Size 8388607", trailer), std::string::npos);
}

// New numbers stop below 8,388,607, the largest a PDF may use: the update is refused as damaged.
TEST(WriteIncrementalUpdate, NewNumbersNeverReachTheLargestAPdfMayUse) {
  const std::string text = "load PDF: object number beyond 8388606, the largest a PDF may use";
  auto update = prepare_signature_field(testing::read_fixture("classic.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value());
  // Leaves exactly one number free. The first add_object takes it; the second finds none, sets the
  // flag and leaves the highest number where it was.
  update->highest_object_number = kMaxObjectNumber - 2;
  EXPECT_EQ(update->add_object(Object(1)), (ObjectId{kMaxObjectNumber - 1, 0}));
  EXPECT_FALSE(update->numbers_exhausted);
  update->add_object(Object(2));
  EXPECT_TRUE(update->numbers_exhausted);
  EXPECT_EQ(update->highest_object_number, kMaxObjectNumber - 1);
  // add_object gives no error of its own here, so the exhausted flag is what has to stop the
  // write.
  auto refused = write_incremental_update(*update);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (HostError{kSignFailed, text}));

  // A document whose own numbers leave no room is refused before anything is built.
  testing::PdfBuilder builder;
  // The last object sits on 8388606, the highest number allowed, so the signature's objects have
  // nowhere to go.
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>")
      .object(8388606, "null");
  auto document = prepare_signature_field(builder.finish_with_table("<</Size 8388607/Root 1 0 R>>"),
                                          testing::kSigningTime);
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error(), (HostError{kSignFailed, text}));
}

}  // namespace
}  // namespace veltrano::pades

namespace veltrano::pades {
namespace {

// A table that names an object far beyond the largest number a PDF may use: the update never
// wraps its new numbers around onto the document's own objects, it refuses the document.
TEST(WriteIncrementalUpdate, ADocumentNamingAHugeObjectNumberIsRefusedNotWrappedAround) {
  // 8388607 is the first number past the limit. 4294967295 is the largest 32-bit value, where
  // adding one would wrap to 0, and 4294967000 lies just below it.
  for (const char* huge : {"4294967000", "4294967295", "8388607"}) {
    PdfBuilder builder;
    builder.object(1, "<</Type/Catalog/Pages 2 0 R>>")
        .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
        .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    // Taken before the raw object is appended, because its table entry must point at the object's
    // first byte.
    const std::size_t filler = builder.size();
    builder.raw(std::string(huge) + " 0 obj\nnull\nendobj\n");
    // The subsection for the huge number is added by hand, with a correct offset, so the number
    // itself is what is out of range.
    const std::string table = builder.table_text() + std::string(huge) + " 1\n" + entry(filler);

    auto update = prepare_signature_field(builder.finish_with_written_table(table, "<</Size 4/Root 1 0 R>>"),
                                          testing::kSigningTime);
    ASSERT_FALSE(update.has_value()) << huge;
    EXPECT_EQ(update.error().code, kSignFailed) << huge;
    // Only the start of the message is compared, so the reason given may differ from one number to
    // another.
    EXPECT_TRUE(update.error().message.starts_with("load PDF: ")) << huge << ": " << update.error().message;
  }
}

}  // namespace
}  // namespace veltrano::pades
