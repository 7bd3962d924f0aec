// Documents whose cross-reference data does not match the file: opened for an update through
// the object map a scan of the file rebuilds, their update listing every object where it lies;
// refused when they carry signatures or have no catalog; never rebuilt past the number limits.

#include "pades/damaged_document.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "pades/pades_sign.h"
#include "pades/pdf_writer.h"
#include "support/damaged_documents.h"
#include "support/fixtures.h"

namespace veltrano::pades {
namespace {

using testing::to_bytes;
using testing::to_string;

std::shared_ptr<const Bytes> shared(Bytes bytes) {
  return std::shared_ptr<const Bytes>(new Bytes(std::move(bytes)));
}

std::string written(const Object& object) {
  Bytes out;
  write_object(out, object);
  return to_string(out);
}

TEST(DamagedDocument, IsRebuiltWithEveryObjectWhereItLies) {
  for (const testing::DamagedDocument& damaged : testing::rebuildable_documents()) {
    SCOPED_TRACE(damaged.name);
    const std::string text = to_string(damaged.bytes);
    auto document = read_for_update(shared(damaged.bytes));
    ASSERT_TRUE(document.has_value()) << document.error().text;
    const auto entries = document->rebuilt_entries();
    ASSERT_NE(entries, nullptr);
    // One entry a number, in order; every plain one points at its own header.
    std::map<std::uint32_t, ScannedObject> by_number;
    for (const ScannedObject& object : *entries) {
      EXPECT_TRUE(by_number.empty() || by_number.rbegin()->first < object.number) << object.number;
      by_number[object.number] = object;
      if (object.in_stream) continue;
      const std::string header = std::to_string(object.number) + " 0 obj";
      EXPECT_EQ(text.compare(object.offset, header.size(), header), 0) << object.number;
    }
    auto root = document->resolve(*document->trailer().find("Root"));
    ASSERT_TRUE(root.has_value()) << root.error().text;
    EXPECT_EQ(written(*root), "<</Type/Catalog/Pages 2 0 R>>");
    auto page = document->get_object({3, 0});
    ASSERT_TRUE(page.has_value()) << page.error().text;
    if (by_number.at(1).in_stream) {
      // The object stream's contents, where the scan found the stream.
      EXPECT_EQ(by_number.at(1).offset, 6u);
      EXPECT_TRUE(by_number.at(3).in_stream);
      EXPECT_EQ(by_number.at(3).index, 2u);
      EXPECT_EQ(document->cross_reference_kind(), XrefKind::kStream);
    } else {
      // The later of two definitions wins.
      EXPECT_EQ(written(*document->get_object({5, 0})), "<</Producer(newest)>>");
      EXPECT_EQ(document->cross_reference_kind(), XrefKind::kTable);
    }
  }
}

TEST(DamagedDocument, SignsWithAWholeSectionAndNoPrev) {
  for (const testing::DamagedDocument& damaged : testing::rebuildable_documents()) {
    SCOPED_TRACE(damaged.name);
    auto prepared = prepare_signature(damaged.bytes, testing::kSigningTime);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_TRUE(prepared->layout.lists_input_objects);
    EXPECT_EQ(prepared->layout.prev, std::nullopt);
    // The read-back check (inside embed_signature) accepts entries into the input only when
    // the layout says the section lists them.
    SignedUpdateLayout strict = prepared->layout;
    strict.lists_input_objects = false;
    Bytes cms(16, 0xA5);
    auto refused = check_signed_update(prepared->output, strict);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("n\xC3\xA3o aponta para ele"), std::string::npos)
        << refused.error().message;
    auto embedded = embed_signature(std::move(*prepared), cms);
    ASSERT_TRUE(embedded.has_value()) << embedded.error().message;
    const std::string text = to_string(*embedded);
    const std::string update = text.substr(damaged.bytes.size());
    EXPECT_EQ(update.find("/Prev"), std::string::npos);
    // The signed file reads through its last section alone, the original damage untouched.
    auto reread = Document::read(shared(*embedded));
    ASSERT_TRUE(reread.has_value()) << reread.error().text;
    EXPECT_EQ(written(*reread->get_object({2, 0})), "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    EXPECT_TRUE(reread->get_object({4, 0}).has_value());
    EXPECT_TRUE(std::equal(damaged.bytes.begin(), damaged.bytes.end(), embedded->begin()));
  }
}

TEST(DamagedDocument, IntactDocumentsAreReadThroughTheirTable) {
  auto document = read_for_update(shared(testing::read_fixture("classic.pdf")));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(document->rebuilt_entries(), nullptr);
}

TEST(DamagedDocument, RefusesWhatCannotBeRebuilt) {
  const std::string limits_header =
      "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
      "8388607 0 obj\n<<>>\nendobj\nstartxref\n999\n%%EOF\n";
  const std::string limits_generation =
      "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
      "2 65536 obj\n<<>>\nendobj\nstartxref\n999\n%%EOF\n";
  // A subsection for numbers past the limits, the table otherwise right.
  testing::PdfBuilder limits_builder = testing::damaged_body();
  const std::string limits_table = to_string(limits_builder.finish_with_written_table(
      limits_builder.table_text() + "4294967000 1\n" + testing::PdfBuilder::entry(15),
      "<</Size 6/Root 1 0 R>>"));
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  const std::string damaged_table = "couldn't parse input: invalid cross reference table";
  const std::string prefix = "load PDF: ";
  const Case cases[] = {
      {"an earlier signature", testing::damaged_with_signature(), testing::kDamagedWithSignatures},
      {"no catalog", testing::damaged_without_catalog(), testing::kDamagedWithoutCatalog},
      {"a header past the number limits", to_bytes(limits_header),
       prefix + "failed parsing cross reference table: invalid start value"},
      {"a header past the generation limit", to_bytes(limits_generation),
       prefix + "failed parsing cross reference table: invalid start value"},
      {"a table naming numbers past the limits", to_bytes(limits_table), prefix + damaged_table},
      {"no objects at all", to_bytes("%PDF-1.7\nnothing\nstartxref\n9\n%%EOF"), prefix + damaged_table},
  };
  for (const Case& c : cases) {
    auto prepared = prepare_signature(c.bytes, testing::kSigningTime);
    ASSERT_FALSE(prepared.has_value()) << c.name;
    EXPECT_EQ(prepared.error().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace veltrano::pades
