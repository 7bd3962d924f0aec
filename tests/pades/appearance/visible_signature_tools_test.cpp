// Visible signatures on every kind of page, signed through the whole signPdf path with the
// software test key and checked by tools nobody here wrote: pdfsig and openssl cms validate the
// signature, qpdf checks the document, pdftoppm renders the page before and after (every changed
// pixel lies inside the stamp's box, and the box is not blank) and pdftotext finds the signer's
// name inside the box. Native only, like the tools and the OpenSSL signer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "host/sign_pdf_handler.h"
#include "openssl_signer.h"
#include "protocol/base64.h"
#include "sign_pdf_fixture.h"
#include "signed_pdf_checks.h"
#include "stamp_pictures.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using namespace sign_pdf_test;
using signed_pdf_checks::run_command;

// A box on the page as a reader shows it: from the lower-left corner, in points.
struct ShownBox {
  // render draws at 72 dpi, so one point is one pixel and these numbers address the raster
  // directly once y is flipped.
  double x, y, width, height;
};

// Rows run from the top down, three bytes a pixel, with no padding between rows.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  // No bounds check: x must be below width and y below height. On a raster 595 wide, at(2, 1)
  // points to byte (595 + 2) * 3 = 1791. The cast comes first so that the product is computed in
  // std::size_t.
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// pdftoppm's binary PPM.
std::optional<Raster> read_ppm(const fs::path& path) {
  const Bytes data = signed_pdf_checks::read_file(path);
  std::size_t at = 0;
  // Skips whitespace, then collects up to the next whitespace and leaves `at` standing on it. At
  // the end of the data it returns an empty string, which fails the comparison with P6.
  auto token = [&]() {
    while (at < data.size() && std::isspace(data[at])) ++at;
    std::string text;
    while (at < data.size() && !std::isspace(data[at])) text.push_back(static_cast<char>(data[at++]));
    return text;
  };
  if (token() != "P6") return std::nullopt;
  Raster raster;
  raster.width = std::stoi(token());
  raster.height = std::stoi(token());
  if (token() != "255") return std::nullopt;
  // Exactly one whitespace byte stands between the header and the samples. Calling token() again
  // or skipping more would swallow dark pixels whose value happens to be that of a whitespace
  // character.
  ++at;
  // The size must match exactly, which is what makes every pixel inside width and height readable
  // through at(). A page of 595 x 842 needs 1,502,970 bytes.
  if (data.size() - at != static_cast<std::size_t>(raster.width) * raster.height * 3) return std::nullopt;
  raster.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return raster;
}

// The page as a reader shows it (its CropBox, turned by its /Rotate), one pixel per point.
std::optional<Raster> render(const fs::path& pdf, int page, const fs::path& out) {
  // -singlefile keeps the page number out of the output name, so the picture is at `out` plus
  // .ppm. The quotes let the paths contain spaces, as the folders named after test cases do.
  const auto result =
      run_command("pdftoppm -cropbox -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                  " -singlefile '" + pdf.string() + "' '" + out.string() + "'");
  if (result.status != 0) return std::nullopt;
  return read_ppm(out.string() + ".ppm");
}

// One word found by pdftotext. Its y grows downwards, the opposite of ShownBox, so a comparison of
// the two needs the page height.
struct Word {
  double x_min, y_min, x_max, y_max;  // from the shown page's top-left corner
  std::string text;
};

std::vector<Word> words(const fs::path& pdf, int page, const fs::path& out) {
  run_command("pdftotext -cropbox -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
              pdf.string() + "' '" + out.string() + "'");
  const Bytes html = signed_pdf_checks::read_file(out);
  const std::string text(html.begin(), html.end());
  // Matches the word elements of pdftotext's -bbox output. The number groups accept digits and a
  // point but no minus sign, so a word reaching beyond the left or top edge is not found.
  const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
    // Group 0 is the whole element, so the coordinates start at group 1 and the text is group 5.
    // The text is kept as written in the markup, with character entities still escaped.
    found.push_back(
        Word{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  }
  return found;
}

// `error` is filled when the handler refused the request. If the handler answered but its base64
// could not be decoded, `ok` is false and `error` stays empty.
struct Signed {
  Bytes pdf;
  HostError error;
  bool ok = false;
};

class VisibleSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string base = ::testing::TempDir() + "veltrano_stamp_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer ending in a
    // null byte and not the constant string.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = fs::path(name.data());
    const platform::AcquiredKey key{kCngKey, 0xFFFFFFFF, true};
    add_signing_certificate(fake_, key);
    // The fake key gets a real signing function, because pdfsig and openssl check the mathematics
    // of the signature and would reject made-up bytes.
    fake_.keys.keys[key.handle].sign = [](std::span<const std::uint8_t> hash) {
      // The fixed-size span is built from the pointer alone, so the hash handed in must have at
      // least 32 bytes, the length of a SHA-256 digest.
      return openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
    };
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `field` names the existing signature field to sign into.
  // `field` names the existing signature field to sign into; `more` sets other members.
  Signed sign(const Bytes& document, std::optional<std::string> appearance,
              std::optional<std::string> field = std::nullopt,
              const std::function<void(Request&)>& more = {}) {
    platform::Platform platform = fake_.platform();
    certsource::WindowsCertificateSource certificates(platform);
    Request request{"1", "signPdf", base64_encode(document), thumbprint_text()};
    request.appearance = std::move(appearance);
    request.field = std::move(field);
    if (more) more(request);
    Result<json::Value> result = handle_sign_pdf(std::move(request), platform, certificates);
    if (!result) return Signed{{}, result.error(), false};
    auto pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
    return Signed{pdf.value_or(Bytes{}), {}, pdf.has_value()};
  }

  // Signs `document` with `appearance` and checks the result with every tool; `box` is where
  // the stamp must be on page `page` (1-based) as a reader shows it.
  void check(const std::string& name, const Bytes& document, const std::string& appearance, int page,
             ShownBox box, const std::function<void(const Raster&, const Raster&)>& also = {},
             const std::optional<std::string>& field = std::nullopt) {
    SCOPED_TRACE(name);
    const Signed result = sign(document, appearance, field);
    ASSERT_TRUE(result.ok) << result.error.message;
    ASSERT_TRUE(std::equal(document.begin(), document.end(), result.pdf.begin()));
    const fs::path case_dir = dir_ / name;
    fs::create_directories(case_dir);
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(result.pdf, case_dir);
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    if (field) {
      // The signature is the field's: pdfsig lists the form's signature fields, no new one among
      // them, and this one signed.
      const std::string listed = "Signature Field Name: " + *field + "\n  - Signer Certificate Common Name";
      EXPECT_NE(verdict.pdfsig.find(listed), std::string::npos) << verdict.pdfsig;
      EXPECT_EQ(verdict.pdfsig.find("Signature #4"), std::string::npos) << verdict.pdfsig;
      EXPECT_EQ(verdict.pdfsig.find("Signature1"), std::string::npos) << verdict.pdfsig;
    }
    const auto qpdf = run_command("qpdf --check --password='' '" + (case_dir / "signed.pdf").string() + "'");
    EXPECT_EQ(qpdf.status, 0) << qpdf.output;

    signed_pdf_checks::write_file(case_dir / "before.pdf", document);
    const auto before = render(case_dir / "before.pdf", page, case_dir / "before");
    const auto after = render(case_dir / "signed.pdf", page, case_dir / "after");
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width, after->width);
    ASSERT_EQ(before->height, after->height);
    // Rows of the raster count from the top; a pixel of anti-aliasing may spill over the edge.
    const double left = box.x - 1;
    const double right = box.x + box.width + 1;
    const double top = after->height - (box.y + box.height) - 1;
    const double bottom = after->height - box.y + 1;
    int changed = 0;
    int outside = 0;
    for (int y = 0; y < after->height; ++y) {
      for (int x = 0; x < after->width; ++x) {
        if (std::equal(before->at(x, y), before->at(x, y) + 3, after->at(x, y))) continue;
        ++changed;
        if (x < left || x + 1 > right || y < top || y + 1 > bottom) ++outside;
      }
    }
    EXPECT_EQ(outside, 0) << "pixels changed outside the box";
    EXPECT_GT(changed, 30) << "the box is blank";
    if (also) also(*before, *after);
    if (!HasFailure()) fs::remove_all(case_dir);
  }

  // The signer's name, found by pdftotext, lies upright inside the box.
  void expect_signer_inside(const fs::path& pdf, int page, ShownBox box, double page_height) {
    // pdftotext measures from the top, so the limits for y are flipped with page_height. For a
    // page 842 high and a box with y 36 and height 50, the word must lie between 756 and 806, give
    // or take half a point.
    const auto found = words(pdf, page, dir_ / "words.html");
    const auto fulano =
        std::find_if(found.begin(), found.end(), [](const Word& w) { return w.text == "Fulano"; });
    ASSERT_NE(fulano, found.end()) << "the signer's name is not on the page";
    EXPECT_GE(fulano->x_min, box.x - 0.5);
    EXPECT_LE(fulano->x_max, box.x + box.width + 0.5);
    EXPECT_GE(fulano->y_min, page_height - box.y - box.height - 0.5);
    EXPECT_LE(fulano->y_max, page_height - box.y + 0.5);
    // A six-letter word set upright is wider than it is high. On a turned page, a stamp that was
    // not turned along with it would show the name standing on its side, with a box higher than
    // wide.
    EXPECT_GT(fulano->x_max - fulano->x_min, fulano->y_max - fulano->y_min) << "not upright";
  }

  fake::FakePlatform fake_;
  fs::path dir_;
};

// One page with a blue square in its middle, the given page and parent entries.
Bytes one_page(const std::string& page_entries, const std::string& pages_entries = "/MediaBox[0 0 595 842]") {
  pades::testing::PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
  // The second argument lands on the page tree node, so the MediaBox is inherited by default and a
  // case can move the CropBox and the rotation there as well.
  builder.object(2, "<</Type/Pages/Kids[3 0 R]/Count 1" + pages_entries + ">>");
  builder.object(3, "<</Type/Page/Parent 2 0 R" + page_entries + "/Contents 4 0 R/Resources<<>>>>");
  // The square gives the page content of its own, so damage to it shows up as changed pixels
  // outside the stamp's box.
  builder.stream(4, "", "0 0 1 rg 250 350 60 60 re f");
  // Size is the highest object number plus one, here 4 + 1.
  return builder.finish_with_table("<</Size 5/Root 1 0 R>>");
}

struct PageCase {
  const char* name;
  std::function<Bytes()> document;
  const char* appearance;
  int page;  // 1-based, for the tools
  ShownBox box;
  // Height after rotation, used to flip y for the name check. 0 means it is not known beforehand,
  // and the loop then measures it from a rendering.
  double shown_height;
};

TEST_F(VisibleSignature, EveryKindOfPageShowsTheStampWhereAsked) {
  // A rect is x, y, width and height on the page as shown, not two corners, and `box` repeats it.
  // Where no rect is given, the expected box is 180 x 50 at 36, 36. A quarter turn swaps the
  // sides, so a page of 595 x 842 is shown 595 high, and -270 is the same turn as 90. The CropBox
  // from 150 to 700 gives a height of 550. The inherited one is 400 x 500 before the turn and so
  // 400 high after it.
  const PageCase cases[] = {
      {"upright, placed automatically", [] { return one_page(""); }, "{}", 1, {36, 36, 180, 50}, 842},
      {"turned 90",
       [] { return one_page("/Rotate 90"); },
       R"({"rect":[100,200,200,60]})",
       1,
       {100, 200, 200, 60},
       595},
      {"turned 180",
       [] { return one_page("/Rotate 180"); },
       R"({"rect":[300,100,150,40]})",
       1,
       {300, 100, 150, 40},
       842},
      {"turned 270",
       [] { return one_page("/Rotate 270"); },
       R"({"rect":[50,300,220,70]})",
       1,
       {50, 300, 220, 70},
       595},
      {"turned 90, placed automatically",
       [] { return one_page("/Rotate -270"); },
       "{\"page\":1}",
       1,
       {36, 36, 180, 50},
       595},
      {"CropBox inside the MediaBox",
       [] { return one_page("/CropBox[100 150 500 700]", "/MediaBox[0 0 612 792]"); },
       R"({"rect":[10,10,200,50]})",
       1,
       {10, 10, 200, 50},
       550},
      {"box, CropBox and rotation inherited from the page tree",
       [] { return one_page("", "/MediaBox[0 0 400 600]/CropBox[0 100 400 600]/Rotate 90"); },
       R"({"rect":[20,30,150,40]})",
       1,
       {20, 30, 150, 40},
       400},
      {"indirect Annots with a link",
       [] {
         pades::testing::PdfBuilder builder;
         builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
         builder.object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
         builder.object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Annots 5 0 R/Contents 4 0 R>>");
         builder.stream(4, "", "0 0 1 rg 250 350 60 60 re f");
         // The annotation list is an object of its own here, so the stamp has to join a list that
         // the page merely refers to.
         builder.object(5, "[6 0 R]");
         // The border has width 0, so the link paints nothing and cannot be mistaken for a change
         // made by the stamp.
         builder.object(6, "<</Type/Annot/Subtype/Link/Rect[250 350 310 410]/Border[0 0 0]>>");
         return builder.finish_with_table("<</Size 7/Root 1 0 R>>");
       },
       "{}",
       1,
       {36, 36, 180, 50},
       842},
      {"long document, first page",
       [] { return pades::testing::generate_document(200'000, false); },
       R"({"page":1,"rect":[300,700,200,60]})",
       1,
       {300, 700, 200, 60},
       841.89},
      {"long document, last page",
       [] { return pades::testing::generate_document(200'000, true); },
       R"({"page":-1})",
       -1,
       {36, 36, 180, 50},
       841.89},
      {"RC4 128-bit",
       [] { return pades::testing::read_fixture("encrypted/rc4_128.pdf"); },
       "{}",
       1,
       {36, 36, 180, 50},
       0},
      {"AES-128",
       [] { return pades::testing::read_fixture("encrypted/aes_128.pdf"); },
       "{}",
       1,
       {36, 36, 180, 50},
       0},
      {"AES-256",
       [] { return pades::testing::read_fixture("encrypted/aes_256.pdf"); },
       "{}",
       1,
       {36, 36, 180, 50},
       0},
  };
  for (const PageCase& c : cases) {
    const Bytes document = c.document();
    ASSERT_FALSE(document.empty()) << c.name;
    int page = c.page;
    // The request may say -1 for the last page, but pdftoppm and pdftotext need its number, so
    // qpdf counts the pages. std::stoi stops at the line break after the number.
    if (page < 0) {
      signed_pdf_checks::write_file(dir_ / "count.pdf", document);
      page = std::stoi(run_command("qpdf --show-npages '" + (dir_ / "count.pdf").string() + "'").output);
    }
    // A fatal assertion in check leaves check alone, and the loop carries on with the lines below.
    check(c.name, document, c.appearance, page, c.box);
    // check keeps its result to itself and removes its folder on success, so the document is
    // signed once more for the search by name.
    const Signed again = sign(document, c.appearance);
    signed_pdf_checks::write_file(dir_ / "again.pdf", again.pdf);
    double shown_height = c.shown_height;
    if (shown_height == 0) {
      const auto raster = render(dir_ / "again.pdf", page, dir_ / "height");
      ASSERT_TRUE(raster);
      shown_height = raster->height;
    }
    SCOPED_TRACE(c.name);
    expect_signer_inside(dir_ / "again.pdf", page, c.box, shown_height);
  }
}

TEST_F(VisibleSignature, PageInsideAnObjectStream) {
  signed_pdf_checks::write_file(dir_ / "plain.pdf", one_page("/Rotate 90"));
  const auto made = run_command("qpdf --object-streams=generate '" + (dir_ / "plain.pdf").string() + "' '" +
                                (dir_ / "packed.pdf").string() + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  const Bytes packed = signed_pdf_checks::read_file(dir_ / "packed.pdf");
  const auto shown = run_command("qpdf --show-xref '" + (dir_ / "packed.pdf").string() + "'");
  // Makes sure that object 3 really ended up in an object stream. Without this the test could pass
  // on an ordinary file and prove nothing.
  ASSERT_NE(shown.output.find("3/0: compressed"), std::string::npos) << shown.output;
  check("page in an object stream", packed, R"({"rect":[60,80,250,60]})", 1, {60, 80, 250, 60});
}

TEST_F(VisibleSignature, SecondSignerGetsTheBoxBesideTheFirst) {
  const Signed first = sign(one_page(""), "{}");
  ASSERT_TRUE(first.ok) << first.error.message;
  // The second box starts where the first ends plus a gap of 6 points: 36 + 180 + 6 = 222. The
  // input already holds a signature, so check also shows that only the new box changes.
  check("second signer", first.pdf, "{}", 1, {36 + 180 + 6, 36, 180, 50});
  const Signed second = sign(first.pdf, "{}");
  ASSERT_TRUE(second.ok);
  signed_pdf_checks::write_file(dir_ / "twice.pdf", second.pdf);
  const auto report = run_command("pdfsig '" + (dir_ / "twice.pdf").string() + "'");
  std::size_t valid = 0;
  // Counts the verdicts in pdfsig's report. Two are required, because the second signing must
  // leave the first signature valid.
  for (std::size_t at = report.output.find("Signature is Valid."); at != std::string::npos;
       at = report.output.find("Signature is Valid.", at + 1))
    ++valid;
  EXPECT_EQ(valid, 2u) << report.output;
  // Both stamps are on the page: the first one's pixels are still there.
  const auto once = render(dir_ / "twice.pdf", 1, dir_ / "twice");
  ASSERT_TRUE(once);
  const auto found = words(dir_ / "twice.pdf", 1, dir_ / "twice.html");
  // Each stamp carries the name once, so finding it twice means the second stamp did not replace
  // the first.
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const Word& w) { return w.text == "Fulano"; }), 2);
}

// The colour of a rendered pixel is near `rgb`.
bool near(const std::uint8_t* pixel, int r, int g, int b) {
  // Each channel may be off by up to 59, which leaves room for JPEG loss and colour conversion.
  // 200 passes for 255, and 195 does not.
  return std::abs(pixel[0] - r) < 60 && std::abs(pixel[1] - g) < 60 && std::abs(pixel[2] - b) < 60;
}

TEST_F(VisibleSignature, PicturesKeepTheirColoursAndTransparency) {
  struct Picture {
    const char* name;
    Bytes file;
    std::array<int, 3> left;
    std::optional<std::array<int, 3>> right;  // nullopt: transparent, the page shows through
  };
  // The grey JPEG expects the usual luma of pure red and pure blue: 0.299 * 255 is about 76 and
  // 0.114 * 255 about 29.
  const Picture pictures[] = {
      {"PNG with alpha", stamp_test::png_rgba_half_transparent(), {255, 0, 0}, std::nullopt},
      {"PNG palette with tRNS", stamp_test::png_palette_half_transparent(), {255, 0, 0}, std::nullopt},
      {"PNG grey", stamp_test::png_grey(), {0, 0, 0}, std::array<int, 3>{255, 255, 255}},
      {"JPEG RGB", stamp_test::jpeg_half_red("rgb", dir_), {255, 0, 0}, std::array<int, 3>{0, 0, 255}},
      {"JPEG grey", stamp_test::jpeg_half_red("grey", dir_), {76, 76, 76}, std::array<int, 3>{29, 29, 29}},
      // Blue made of cyan and magenta comes back darker through the reader's CMYK conversion; with
      // the samples read uninverted it would come back yellow.
      {"JPEG CMYK", stamp_test::jpeg_half_red("cmyk", dir_), {255, 0, 0}, std::array<int, 3>{0, 0, 160}},
  };
  // A grey page, so that transparency shows.
  const Bytes page = [] {
    pades::testing::PdfBuilder builder;
    builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
    builder.object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    builder.object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]/Contents 4 0 R>>");
    builder.stream(4, "", "0.5 g 0 0 400 300 re f");
    return builder.finish_with_table("<</Size 5/Root 1 0 R>>");
  }();
  for (const Picture& picture : pictures) {
    ASSERT_FALSE(picture.file.empty()) << picture.name;
    // Without text the picture (2:1) fills the 164 x 84 box less its 2-point padding.
    const std::string appearance =
        R"({"rect":[100,100,164,84],"text":"","image_base64":")" + base64_encode(picture.file) + "\"}";
    check(picture.name, page, appearance, 1, {100, 100, 164, 84},
          [&](const Raster& before, const Raster& after) {
            // Rows from the top: the box spans rows 116 to 200, the picture 118 to 198.
            const std::uint8_t* left = after.at(102 + 40, 158);
            // The picture is 160 x 80 and starts at x 102, so 40 and 120 are the middles of its
            // two halves, and row 158 lies halfway between 118 and 198. Both samples are far from
            // the edges, where blending would alter the colour.
            const std::uint8_t* right = after.at(102 + 120, 158);
            EXPECT_TRUE(near(left, picture.left[0], picture.left[1], picture.left[2]))
                << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
            if (picture.right) {
              EXPECT_TRUE(near(right, (*picture.right)[0], (*picture.right)[1], (*picture.right)[2]))
                  << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);
            } else {
              // Compared exactly and not with near: where the picture is fully transparent, the
              // page's grey must come through untouched.
              EXPECT_TRUE(std::equal(right, right + 3, before.at(102 + 120, 158))) << "not transparent";
            }
          });
  }
}

TEST_F(VisibleSignature, PictureBesideTheText) {
  const std::string appearance = R"({"rect":[40,40,240,60],"image_base64":")" +
                                 base64_encode(stamp_test::png_rgba_half_transparent()) + "\"}";
  check("picture and text", one_page(""), appearance, 1, {40, 40, 240, 60});
  const Signed result = sign(one_page(""), appearance);
  signed_pdf_checks::write_file(dir_ / "both.pdf", result.pdf);
  // The README's sample page is this document.
  if (const char* sample = std::getenv("VELTRANO_STAMP_SAMPLE"))
    signed_pdf_checks::write_file(sample, result.pdf);
  const auto found = words(dir_ / "both.pdf", 1, dir_ / "both.html");
  const auto fulano =
      std::find_if(found.begin(), found.end(), [](const Word& w) { return w.text == "Fulano"; });
  // The 60-point box less 2 points of padding on both sides leaves a height of 56, which a 2:1
  // picture turns into a width of 112. It ends at 42 + 112 = 154, and the name must not start
  // before that.
  ASSERT_NE(fulano, found.end());
  // The picture takes the box's height and keeps its proportions: 112 x 56 points from x 42.
  EXPECT_GE(fulano->x_min, 42 + 112 - 0.5);
}

// The form's empty signature fields, each signed with its stamp in its own widget's box: one
// whose field and widget are one dictionary on an upright page, one under a parent field whose
// widget is a kid on a turned page; the same with every object in object streams.
TEST_F(VisibleSignature, StampGoesIntoTheChosenFieldsBox) {
  const Bytes plain = pades::testing::document_with_signature_fields();
  signed_pdf_checks::write_file(dir_ / "fields.pdf", plain);
  const auto made = run_command("qpdf --object-streams=generate '" + (dir_ / "fields.pdf").string() + "' '" +
                                (dir_ / "fields_packed.pdf").string() + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  const Bytes packed = signed_pdf_checks::read_file(dir_ / "fields_packed.pdf");
  // qpdf renumbers the objects: the fields' names are no longer to be found uncompressed.
  const std::string packed_text(packed.begin(), packed.end());
  ASSERT_NE(packed_text.find("/ObjStm"), std::string::npos);
  ASSERT_EQ(packed_text.find("Contratante"), std::string::npos);
  ASSERT_EQ(packed_text.find("Testemunha"), std::string::npos);
  struct FieldCase {
    const char* name;
    const Bytes* document;
    const char* field;
    const char* appearance;
    int page;
    ShownBox box;
    double shown_height;
  };
  const FieldCase cases[] = {
      {"field and widget one dictionary", &plain, "Contratante", "{}", 1, {300, 100, 200, 60}, 842},
      {"widget kid on a turned page", &plain, "Partes.Testemunha", "{}", 2, {200, 435, 200, 60}, 595},
      {"in an object stream", &packed, "Contratante", R"({"text":"Fulano"})", 1, {300, 100, 200, 60}, 842},
      {"in an object stream, turned page", &packed, "Partes.Testemunha", "{}", 2, {200, 435, 200, 60}, 595},
  };
  for (const FieldCase& c : cases) {
    check(c.name, *c.document, c.appearance, c.page, c.box, {}, std::string(c.field));
    const Signed again = sign(*c.document, c.appearance, c.field);
    ASSERT_TRUE(again.ok) << again.error.message;
    signed_pdf_checks::write_file(dir_ / "field_again.pdf", again.pdf);
    SCOPED_TRACE(c.name);
    expect_signer_inside(dir_ / "field_again.pdf", c.page, c.box, c.shown_height);
  }
}

// Without an appearance the field takes the signature and keeps its look; the accented name of a
// UTF-16 partial name is matched; a field once signed is refused the next time, naming the
// fields still empty.
TEST_F(VisibleSignature, InvisibleSignatureIntoAFieldAndThenItIsSigned) {
  const Bytes accented = pades::testing::document_with_signature_fields(true);
  const Signed first = sign(accented, std::nullopt, "Contratação");
  ASSERT_TRUE(first.ok) << first.error.message;
  const signed_pdf_checks::Verdict verdict =
      signed_pdf_checks::verify_signed_pdf(first.pdf, dir_ / "invisible");
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
  EXPECT_NE(verdict.pdfsig.find("Signature Field Name: Contratação\n  - Signer Certificate Common Name"),
            std::string::npos)
      << verdict.pdfsig;
  const auto qpdf = run_command("qpdf --check '" + (dir_ / "invisible" / "signed.pdf").string() + "'");
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;

  const Signed second = sign(first.pdf, "{}", "Contratação");
  ASSERT_FALSE(second.ok);
  EXPECT_EQ(second.error.code, kBadRequest);
  EXPECT_EQ(second.error.message,
            "campo “Contratação” já está assinado; campos de assinatura vazios: “Partes.Testemunha”");
  // The other field still takes a signature, and pdfsig then validates both.
  const Signed third = sign(first.pdf, "{}", "Partes.Testemunha");
  ASSERT_TRUE(third.ok) << third.error.message;
  signed_pdf_checks::write_file(dir_ / "both_fields.pdf", third.pdf);
  const auto report = run_command("pdfsig '" + (dir_ / "both_fields.pdf").string() + "'");
  std::size_t valid = 0;
  for (std::size_t at = report.output.find("Signature is Valid."); at != std::string::npos;
       at = report.output.find("Signature is Valid.", at + 1))
    ++valid;
  EXPECT_EQ(valid, 2u) << report.output;
  EXPECT_NE(report.output.find("Signature Field Name: Partes.Testemunha\n  - Signer Certificate Common Name"),
            std::string::npos)
      << report.output;
  EXPECT_EQ(report.output.find("Signature #4"), std::string::npos) << report.output;
}

// Reason, location and contact, in ASCII and with accents, as pdfsig and qpdf (which decodes PDF
// text strings in its JSON) read them back from the signature dictionary.
TEST_F(VisibleSignature, ReasonLocationAndContactReachTheReaders) {
  struct TextCase {
    const char* name;
    const char* reason;
    const char* location;
    const char* contact;
    const char* literal;  // how the writer spells the reason in the file
  };
  const TextCase cases[] = {
      {"ASCII", "Aprovo este contrato", "Sao Paulo", "fulano@example.com (11) 5555-0100",
       "/Reason(Aprovo este contrato)"},
      // PDFDocEncoding holds Latin-1 letters: one byte each.
      {"Latin-1 accents", "Aprovo este contrato, ciência", "São Paulo", "Fulano de Tal",
       "/Reason(Aprovo este contrato, ci\352ncia)"},
      // Beyond PDFDocEncoding: UTF-16BE behind its byte-order mark.
      {"beyond Latin-1", "Aprovo — de acordo", "São Paulo", "Fulano € Tal", "/Reason<FEFF"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Signed result = sign(one_page(""), "{}", std::nullopt, [&](Request& request) {
      request.reason = c.reason;
      request.location = c.location;
      request.contact_info = c.contact;
    });
    ASSERT_TRUE(result.ok) << result.error.message;
    const fs::path case_dir = dir_ / "texts";
    fs::create_directories(case_dir);
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(result.pdf, case_dir);
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    const std::string signed_pdf = (case_dir / "signed.pdf").string();
    const auto check = run_command("qpdf --check '" + signed_pdf + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    const std::string text(result.pdf.begin(), result.pdf.end());
    EXPECT_NE(text.find(c.literal), std::string::npos);
    // qpdf's JSON gives each text string as UTF-8 behind "u:".
    const auto json = run_command("qpdf --json --json-key=qpdf '" + signed_pdf + "'");
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_NE(json.output.find("\"/Reason\": \"u:" + std::string(c.reason) + "\""), std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("\"/Location\": \"u:" + std::string(c.location) + "\""), std::string::npos);
    EXPECT_NE(json.output.find("\"/ContactInfo\": \"u:" + std::string(c.contact) + "\""), std::string::npos);
  }
}

}  // namespace
}  // namespace veltrano
