/*
 * Checks what prepare_signature_field adds to a PDF, and the date text pdf_date makes from a clock
 * reading. The input comes from a fixture or from PdfBuilder; the returned update is then
 * inspected by writing its objects back to text, so key order and spacing count as well as values.
 * With n the highest object number in the input, the signature becomes n+1, its widget n+2 and the
 * form n+3, while the catalog and the page are rewritten under their own numbers. Failures are
 * compared as a whole HostError, code and message together.
 */
#include "pades/signature_field.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pades/pdf_writer.h"
#include "platform/file_time.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::PdfBuilder;
using testing::placeholder_signature;
using testing::read_fixture;
using testing::to_string;

// The object goes through write_object, so a comparison with the result also pins the order of
// dictionary keys and the writer's spacing.
std::string written(const Object& object) {
  Bytes out;
  write_object(out, object);
  return to_string(out);
}

// A number the update lacks gives "absent" instead of a dereferenced end(), so a test can also
// assert that an object was left alone. The lookup is for generation 0.
std::string object_text(const IncrementalUpdate& update, std::uint32_t number) {
  const auto found = update.objects.find(ObjectId{number, 0});
  return found == update.objects.end() ? "absent" : written(found->second);
}

// Here n is 5: signature 6, widget 7, form 8, plus the rewritten catalog 1 and page 3, which makes
// five objects. The links must agree: V of the widget names the signature, P names the page, and
// both Fields and Annots name the widget.
TEST(PrepareSignatureField, BuildsTheFiveObjectsAboveTheHighestNumber) {
  const Bytes input = read_fixture("classic.pdf");
  auto update = prepare_signature_field(input, testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(*update->input, input);
  EXPECT_EQ(update->version, "1.7");
  EXPECT_EQ(update->cross_reference_kind, XrefKind::kTable);
  EXPECT_EQ(update->marker, (std::array<std::uint8_t, 4>{0xBB, 0xAD, 0xC0, 0xDE}));
  EXPECT_EQ(update->highest_object_number, 8u);
  ASSERT_EQ(update->objects.size(), 5u);
  EXPECT_EQ(object_text(*update, 6), placeholder_signature());
  EXPECT_EQ(object_text(*update, 7),
            "<</FT/Sig/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/T(Signature1)/F 132/P 3 0 R/V 6 0 R>>");
  EXPECT_EQ(object_text(*update, 8), "<</Fields[7 0 R]/SigFlags 3>>");
  // Entries that did not exist before go to the end of the rewritten dictionary; the ones already
  // there keep their order.
  EXPECT_EQ(object_text(*update, 1), "<</Type/Catalog/Pages 2 0 R/AcroForm 8 0 R>>");
  EXPECT_EQ(object_text(*update, 3),
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<<>>/Annots[7 0 R]>>");
  // The offset for Prev is taken from the parsed input, so the expected trailer follows the
  // fixture if its bytes move. Size is still 6 in this trailer although highest_object_number is
  // already 8.
  const std::string start = std::to_string(update->previous.start_of_cross_reference());
  EXPECT_EQ(written(Object(update->trailer)),
            "<</Size 6/Root 1 0 R/Info 5 0 "
            "R/ID[<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]"
            "/Prev " +
                start + ">>");
}

// An entry whose value is null is the same as none: no form, no annotations, no encryption.
TEST(PrepareSignatureField, NullEntriesCountAsAbsent) {
  // The root of the page tree has a null Type as well, and the walk still enters it and finds page
  // 3. A node below the root without a Type is skipped, as a later test shows.
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R/AcroForm null/Lang(pt-BR)>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1/Type null>>")
      .object(3, "<</Type/Page/Parent 2 0 R/Annots null/MediaBox[0 0 612 792]>>");
  auto update = prepare_signature_field(builder.finish_with_table("<</Root 1 0 R/Encrypt null/Info null>>"),
                                        testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(update->previous.security(), nullptr);
  // The null AcroForm stood before Lang, but the new one comes after it: a null entry leaves no
  // place behind that the new value could take. Annots in page 3 moves behind MediaBox for the
  // same reason.
  EXPECT_EQ(object_text(*update, 1), "<</Type/Catalog/Pages 2 0 R/Lang(pt-BR)/AcroForm 6 0 R>>");
  EXPECT_EQ(object_text(*update, 3), "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[5 0 R]>>");
  EXPECT_EQ(object_text(*update, 6), "<</Fields[5 0 R]/SigFlags 3>>");
}

// Size claims 3 while the objects reach 41. Numbering from Size would give the signature number 3
// and overwrite the page; numbering from the objects gives 42, 43 and 44.
TEST(PrepareSignatureField, NumbersFollowTheHighestObjectWhateverSizeSays) {
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R>>")
      .object(41, "(far away)");
  auto update =
      prepare_signature_field(builder.finish_with_table("<</Size 3/Root 1 0 R>>"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(object_text(*update, 42), placeholder_signature());
  EXPECT_TRUE(object_text(*update, 43).ends_with("/P 3 0 R/V 42 0 R>>"));
  EXPECT_EQ(object_text(*update, 44), "<</Fields[43 0 R]/SigFlags 3>>");
  EXPECT_EQ(update->highest_object_number, 44u);
}

// Whether the old Annots is a direct array or a reference, the page ends up with a direct array
// that has the old entries first and the widget last. A reference that does not resolve counts as
// an empty array. The widget's number differs by file because it is two above that file's highest
// object.
TEST(PrepareSignatureField, AppendsTheWidgetToTheExistingAnnotations) {
  struct Case {
    const char* file;
    std::uint32_t page;
    const char* annots;
  };
  const Case cases[] = {
      {"classic.pdf", 3, "/Annots[7 0 R]"},
      {"annots_direct.pdf", 3, "/Annots[5 0 R 6 0 R 8 0 R]"},
      {"annots_indirect.pdf", 3, "/Annots[6 0 R 8 0 R]"},
      {"annots_unresolvable.pdf", 3, "/Annots[6 0 R]"},
  };
  for (const Case& c : cases) {
    auto update = prepare_signature_field(read_fixture(c.file), testing::kSigningTime);
    ASSERT_TRUE(update.has_value()) << c.file << ": " << update.error().message;
    // The closing ">>" is part of the match, so Annots has to be the last entry of the page and
    // the widget the last element of the array.
    EXPECT_TRUE(object_text(*update, c.page).ends_with(std::string(c.annots) + ">>"))
        << c.file << ": " << object_text(*update, c.page);
  }
}

// A one-page document whose catalog carries `catalog_entries`, with objects 5 onwards as given.
Bytes form_document(const std::string& catalog_entries, const std::vector<std::string>& objects) {
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R" + catalog_entries + ">>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R>>");
  // Number 4 stays unused. With k objects given, k at least 1, the highest number is 4+k and the
  // new widget gets 6+k; with none the highest is 3 and the widget is 5. The expected numbers in
  // the tests below rest on this.
  std::uint32_t number = 5;
  for (const std::string& object : objects) builder.object(number++, object);
  return builder.finish_with_table("<</Root 1 0 R>>");
}

// Whatever the catalog held, the form is written as a new object right after the widget and the
// catalog is pointed at it. Old fields stay in front of the new one, and a Fields array behind a
// reference becomes a direct one.
TEST(PrepareSignatureField, AnExistingFormKeepsItsEntriesAndFields) {
  struct Case {
    std::string name;
    Bytes input;
    std::uint32_t widget;  // the new field; the form follows it
    const char* form;
  };
  // In the first case objects 5 to 7 exist, so the signature is 8, the widget 9 and the form 10;
  // NeedAppearances is gone from the result while DA and DR remain. In the second, SigFlags
  // changes from 1 to 3 without losing its place before DA; where it was missing it is appended.
  // The last two cases behave as if there were no form at all.
  const Case cases[] = {
      {"text field, DA, DR, NeedAppearances",
       form_document("/AcroForm 5 0 R",
                     {"<</Fields[6 0 R]/NeedAppearances true/DA(/Helv 0 Tf 0 g)/DR<</Font<</Helv 7 0 R>>>>>>",
                      "<</FT/Tx/T(nome)/V(Maria)>>", "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}),
       9, "<</Fields[6 0 R 9 0 R]/DA(/Helv 0 Tf 0 g)/DR<</Font<</Helv 7 0 R>>>>/SigFlags 3>>"},
      {"direct form, Fields behind a reference",
       form_document("/AcroForm<</Fields 5 0 R/SigFlags 1/DA(/Helv 0 Tf 0 g)>>",
                     {"[6 0 R]", "<</FT/Tx/T(a)>>"}),
       8, "<</Fields[6 0 R 8 0 R]/SigFlags 3/DA(/Helv 0 Tf 0 g)>>"},
      {"form without Fields", form_document("/AcroForm<</DA(/Helv 0 Tf 0 g)>>", {}), 5,
       "<</DA(/Helv 0 Tf 0 g)/Fields[5 0 R]/SigFlags 3>>"},
      {"AcroForm that is not a dictionary", form_document("/AcroForm 5 0 R", {"(form)"}), 7,
       "<</Fields[7 0 R]/SigFlags 3>>"},
      {"AcroForm that does not resolve", form_document("/AcroForm 9 0 R", {}), 5,
       "<</Fields[5 0 R]/SigFlags 3>>"},
  };
  for (const Case& c : cases) {
    auto update = prepare_signature_field(c.input, testing::kSigningTime);
    ASSERT_TRUE(update.has_value()) << c.name << ": " << update.error().message;
    EXPECT_EQ(object_text(*update, c.widget + 1), c.form) << c.name;
    EXPECT_TRUE(object_text(*update, 1).ends_with("/AcroForm " + std::to_string(c.widget + 1) + " 0 R>>"))
        << c.name << ": " << object_text(*update, 1);
    EXPECT_NE(object_text(*update, c.widget).find("/T(Signature1)"), std::string::npos) << c.name;
  }
}

// The lowest free number wins, not the highest plus one: with Signature2 taken and Signature1
// free, the result is Signature1. The type of a field does not matter, since field 7 is a text
// field and its name still blocks Signature2. Names are compared as text, so the UTF-16 form in
// the last case counts as Signature1, while the one of odd length does not.
TEST(PrepareSignatureField, TheNewFieldTakesTheFirstSignatureNameNoTopLevelFieldHas) {
  struct Case {
    const char* fields;  // partial names of fields 6 and 7
    const char* expected;
  };
  const Case cases[] = {
      {"(Signature1) (Signature2)", "Signature3"},
      {"(Signature2) (Texto)", "Signature1"},
      {"<FEFF005300690067006E0061007400750072006500310020> (x)", "Signature1"},  // "Signature1 "
      {"<FEFF005300690067006E00610074007500720065003100> (x)", "Signature1"},    // odd length
      {"<FEFF005300690067006E006100740075007200650031> (Signature2)", "Signature3"},
  };
  for (const Case& c : cases) {
    const std::string fields = c.fields;
    // The first space separates the two names, so the name for field 6 cannot contain a literal
    // one; the third case carries its trailing space inside the hex digits.
    const std::size_t gap = fields.find(' ');
    const Bytes input = form_document(
        "/AcroForm 5 0 R", {"<</Fields[6 0 R 7 0 R]>>", "<</FT/Sig/T" + fields.substr(0, gap) + ">>",
                            "<</FT/Tx/T" + fields.substr(gap + 1) + ">>"});
    auto update = prepare_signature_field(input, testing::kSigningTime);
    ASSERT_TRUE(update.has_value()) << c.fields << ": " << update.error().message;
    // Objects 5 to 7 exist, so the widget is 9. The closing parenthesis in the search keeps
    // Signature1 from matching a longer name such as Signature10.
    EXPECT_NE(object_text(*update, 9).find(std::string("/T(") + c.expected + ")"), std::string::npos)
        << c.fields << ": " << object_text(*update, 9);
  }
}

TEST(PrepareSignatureField, ASignedDocumentGetsASecondFieldBesideTheFirst) {
  auto update = prepare_signature_field(read_fixture("acroform.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  // AcroForm already had a value here, so the new reference replaces it between Type and Pages
  // instead of going to the end as it does for a catalog without a form.
  EXPECT_EQ(object_text(*update, 1), "<</Type/Catalog/AcroForm 9 0 R/Pages 2 0 R/Lang(pt-BR)>>");
  EXPECT_EQ(object_text(*update, 9), "<</Fields[6 0 R 8 0 R]/SigFlags 3>>");
  EXPECT_NE(object_text(*update, 8).find("/T(Signature2)"), std::string::npos) << object_text(*update, 8);
}

// The permission is reached from the catalog through Perms, DocMDP, the signature's Reference
// array and its TransformParams. No field refers to this signature, so a check that looked through
// the form alone would miss it. P 1 is the one value refused; a missing P must not be taken for
// it.
TEST(PrepareSignatureField, ACertificationThatAllowsNoChangesIsRefused) {
  struct Case {
    const char* transform_params;
    bool refused;
  };
  const Case cases[] = {
      {"<</Type/TransformParams/P 1/V/1.2>>", true},
      {"<</Type/TransformParams/P 2/V/1.2>>", false},
      {"<</Type/TransformParams/P 3/V/1.2>>", false},
      {"<</Type/TransformParams/V/1.2>>", false},  // P defaults to 2
  };
  for (const Case& c : cases) {
    const Bytes input =
        form_document("/Perms<</DocMDP 5 0 R>>",
                      {"<</Type/Sig/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams " +
                       std::string(c.transform_params) + ">>]>>"});
    auto update = prepare_signature_field(input, testing::kSigningTime);
    if (c.refused) {
      ASSERT_FALSE(update.has_value()) << c.transform_params;
      EXPECT_EQ(update.error(), (HostError{kSignFailed,
                                           "documento certificado sem permissão de alterações: uma "
                                           "nova assinatura invalidaria a certificação"}));
    } else {
      EXPECT_TRUE(update.has_value()) << c.transform_params << ": " << update.error().message;
    }
  }
}

// The page signed is object 9, inside the intermediate node 6, and the new numbers follow from it:
// signature 10, widget 11, form 12.
TEST(PrepareSignatureField, SignsTheFirstLeafInDepthFirstOrder) {
  auto update = prepare_signature_field(read_fixture("intermediate_pages.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(object_text(*update, 9), "<</Type/Page/Parent 6 0 R/MediaBox[0 0 612 792]/Annots[11 0 R]>>");
  // In the other fixtures object 3 is the page that gets signed; here it has to stay out of the
  // update.
  EXPECT_EQ(object_text(*update, 3), "absent");
  // The widget must point to the same page that received it in Annots.
  EXPECT_TRUE(object_text(*update, 11).find("/P 9 0 R") != std::string::npos);
}

// The Rotate values tell the pages apart: 90 marks the page that must be chosen, 180 the one
// hidden under the node without a Type. The direct Page dictionary that comes first is passed over
// because a kid has to be a reference. The highest object is 8, so the widget is 10 even though
// Size says 10.
TEST(PrepareSignatureField, ThePageWalkSkipsWhatIsNotAPageOrPagesReference) {
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[<</Type/Page>> 5 0 R 6 0 R 9 0 R 2 0 R 7 0 R]/Count 1>>")
      .object(5, "<</Kids[8 0 R]>>")  // no Type: skipped with its subtree
      .object(6, "<</Type/Pagina>>")
      .object(7, "<</Type/Page/Rotate 90>>")
      .object(8, "<</Type/Page/Rotate 180>>");  // 9 does not exist, 2 loops back to the root
  auto update =
      prepare_signature_field(builder.finish_with_table("<</Size 10/Root 1 0 R>>"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(object_text(*update, 7), "<</Type/Page/Rotate 90/Annots[10 0 R]>>");
}

// Pins the exact depth limit from both sides, and shows that going past it drops that branch
// without failing the whole document.
TEST(PrepareSignatureField, ASubtreeDeeperThanTheWalkStackIsSkipped) {
  // A chain of Pages nodes with a page at the bottom, then a page directly under the root.
  auto chain = [](std::uint32_t depth) {
    PdfBuilder builder;
    builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
    builder.object(2, "<</Type/Pages/Kids[10 0 R 3 0 R]>>");
    builder.object(3, "<</Type/Page/Rotate 90>>");
    // Each node holds the next one as its single kid, so the page at the bottom has number 10 +
    // depth and is reached through depth nodes below the root.
    for (std::uint32_t n = 10; n < 10 + depth; ++n) {
      builder.object(n, "<</Type/Pages/Kids[" + std::to_string(n + 1) + " 0 R]>>");
    }
    builder.object(10 + depth, "<</Type/Page/Rotate 180>>");
    return builder.finish_with_table("<</Root 1 0 R>>");
  };
  // The root's Kids fill the first stack slot; nodes 10 onwards take the others.
  auto shallow = prepare_signature_field(chain(kPageWalkStackLimit - 1), testing::kSigningTime);
  ASSERT_TRUE(shallow.has_value()) << shallow.error().message;
  // With limit - 1 nodes in the chain plus the root, the stack is exactly full. The bottom page
  // appears in the update, so it was reached and chosen before page 3.
  EXPECT_NE(object_text(*shallow, 10 + kPageWalkStackLimit - 1), "absent");
  // One node more needs limit + 1 slots. The walk gives up this branch and goes on to the root's
  // second kid, page 3.
  auto deep = prepare_signature_field(chain(kPageWalkStackLimit), testing::kSigningTime);
  ASSERT_TRUE(deep.has_value()) << deep.error().message;
  // The 24 characters compared end at the "/A" of Annots; the widget number behind it depends on
  // kPageWalkStackLimit.
  EXPECT_EQ(object_text(*deep, 3).substr(0, 24), "<</Type/Page/Rotate 90/A");
}

// The message tells the step that failed: loading, the Root entry, the catalog, the page tree or
// the encryption dictionary. The error code is the same in each case.
TEST(PrepareSignatureField, FailsWithTheMessageOfTheStep) {
  struct Case {
    std::string name;
    Bytes input;
    const char* message;
  };
  PdfBuilder missing_catalog;
  missing_catalog.object(2, "<<>>");
  PdfBuilder string_catalog;
  string_catalog.object(1, "(catalog)");
  PdfBuilder no_pages_entry;
  no_pages_entry.object(1, "<</Type/Catalog>>");
  PdfBuilder direct_pages;
  // A page can be found below this Pages dictionary, but the dictionary is direct, and the
  // catalog's Pages has to be a reference.
  direct_pages.object(1, "<</Type/Catalog/Pages<</Type/Pages/Kids[2 0 R]>>>>").object(2, "<</Type/Page>>");
  PdfBuilder pages_cycle;
  // The root lists itself twice. The walk has to end and report that there are no pages instead of
  // going round forever.
  pages_cycle.object(1, "<</Type/Catalog/Pages 2 0 R>>").object(2, "<</Type/Pages/Kids[2 0 R 2 0 R]>>");
  const Case cases[] = {
      {"empty", {}, "load PDF: couldn't parse input: invalid file header"},
      {"no header", testing::to_bytes("plain text, not a PDF"),
       "load PDF: couldn't parse input: invalid file header"},
      {"root missing", read_fixture("root_missing.pdf"), "/Root: missing required dictionary key \"Root\""},
      {"root direct", read_fixture("root_direct.pdf"),
       "/Root: object has wrong type; expected type Reference but found type Dictionary"},
      {"catalog missing", missing_catalog.finish_with_table("<</Root 1 0 R>>"),
       "catálogo: missing xref entry"},
      {"catalog string", string_catalog.finish_with_table("<</Root 1 0 R>>"),
       "catálogo: object has wrong type; expected type Dictionary but found type String"},
      {"no pages", read_fixture("no_pages.pdf"), "PDF sem páginas"},
      {"no Pages entry", no_pages_entry.finish_with_table("<</Root 1 0 R>>"), "PDF sem páginas"},
      {"direct Pages", direct_pages.finish_with_table("<</Root 1 0 R>>"), "PDF sem páginas"},
      {"cyclic page tree", pages_cycle.finish_with_table("<</Root 1 0 R>>"), "PDF sem páginas"},
      {"encrypted, unusable O and U", read_fixture("encrypted.pdf"), "dicionário de criptografia do PDF inválido"},
  };
  for (const Case& c : cases) {
    auto update = prepare_signature_field(c.input, testing::kSigningTime);
    ASSERT_FALSE(update.has_value()) << c.name;
    EXPECT_EQ(update.error(), (HostError{kSignFailed, c.message})) << c.name;
  }
}

// A FileTime counts steps of 100 ns from 1601-01-01 UTC, so 0 is that midnight. 116444736000000000
// steps are 11644473600 seconds, or 134774 days, which leads to 1970-01-01. 2000-02-29 checks the
// leap day of a century year divisible by 400. One step past kLastFileTime there is no date, since
// the year has four digits.
TEST(PdfDate, WholeSecondsInUtcForEveryYearAFileTimeReaches) {
  const std::pair<platform::FileTime, std::optional<std::string>> cases[] = {
      {testing::kSigningTime, "D:20261216013000+00'00'"},
      {0, "D:16010101000000+00'00'"},
      {116'444'736'000'000'000ULL, "D:19700101000000+00'00'"},
      {141'690'816'000'000'000ULL, "D:20500101000000+00'00'"},  // past what UTCTime could hold
      {125'962'560'000'000'000ULL, "D:20000229000000+00'00'"},
      {platform::kLastFileTime, "D:99991231235959+00'00'"},
      {platform::kLastFileTime + 1, std::nullopt},
      {~0ULL, std::nullopt},
  };
  for (const auto& [reading, expected] : cases) EXPECT_EQ(pdf_date(reading), expected) << reading;
}

// The input is the fixture the first test prepares successfully, so the refusal comes from the
// clock alone. It is the same reading for which pdf_date gives nullopt.
TEST(PrepareSignatureField, AClockPastTheYear9999IsRefused) {
  auto update = prepare_signature_field(read_fixture("classic.pdf"), platform::kLastFileTime + 1);
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error(),
            (HostError{kSignFailed, "hora do sistema além do ano 9999, que uma data PDF não representa"}));
}

// A reader that parsed each object up front would stop at the damage; here the full set of five
// objects still has to come out.
TEST(PrepareSignatureField, ReadsOnlyWhatItNeedsSoDamageElsewhereDoesNotMatter) {
  auto update = prepare_signature_field(read_fixture("damaged_elsewhere.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(update->objects.size(), 5u);
}

}  // namespace
}  // namespace veltrano::pades
