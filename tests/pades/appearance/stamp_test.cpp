// The parts of a visible signature on their own: the appearance member's decoding and its
// messages, the text's encoding and fitting, the page's geometry, automatic placement, the
// pictures' refusals, the placeholders and the local date; and, through the handler, that a
// request without a stamp signs exactly as before while a bad stamp is refused before any key.

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "host/sign_pdf_handler.h"
#include "host/stamp_text.h"
#include "pades/appearance/page_geometry.h"
#include "pades/appearance/stamp_image.h"
#include "pades/appearance/stamp_layout.h"
#include "pades/appearance/stamp_placement.h"
#include "pades/appearance/win_ansi_text.h"
#include "png_file.h"
#include "protocol/appearance_decoder.h"
#include "protocol/base64.h"
#include "protocol/request_decoder.h"
#include "sign_pdf_fixture.h"

namespace veltrano {
namespace {

using pades::PlacedBox;

// An absent member and a null one must decode alike, so both are compared with a default
// Appearance. Unknown members such as "other" are skipped, whatever they nest.
TEST(AppearanceDecoder, MembersAndDefaults) {
  const auto empty = decode_appearance("{}");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, Appearance{});
  const auto full = decode_appearance(
      R"({"page":2,"rect":[10,20.5,180,50],"text":"a\nb","image_base64":"QUJD","other":{"x":[1]}})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->page, 2);
  EXPECT_EQ(full->rect, (std::array<double, 4>{10, 20.5, 180, 50}));
  EXPECT_EQ(full->text, "a\nb");
  EXPECT_EQ(full->image, (Bytes{'A', 'B', 'C'}));
  const auto nulls = decode_appearance(R"({"page":null,"rect":null,"text":null,"image_base64":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, Appearance{});
  // A negative page counts from the end and is kept as it came, because the decoder has no
  // document whose pages it could count.
  EXPECT_EQ(decode_appearance(R"({"page":-3})")->page, -3);
}

// Each message quotes the value as it stood in the JSON, so a string keeps its quotes and the text
// "1" can be told from the number 1. The Base64 case names symbol 32, the space at offset 2 of "QU
// JD". A repeated member is refused even though both of its values are valid on their own.
TEST(AppearanceDecoder, WrongMembersNameTheMemberAndTheValue) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"("x")", "appearance deve ser um objeto ou null: recebido \"x\""},
      {"[1]", "appearance deve ser um objeto ou null: recebido [1]"},
      {R"({"page":0})",
       "appearance.page deve ser um número inteiro diferente de 0 (1 é a primeira página, -1 a última): "
       "recebido 0"},
      {R"({"page":1.5})",
       "appearance.page deve ser um número inteiro diferente de 0 (1 é a primeira página, -1 a última): "
       "recebido 1.5"},
      {R"({"page":"1"})",
       "appearance.page deve ser um número inteiro diferente de 0 (1 é a primeira página, -1 a última): "
       "recebido \"1\""},
      {R"({"rect":[1,2,3]})",
       "appearance.rect deve ser uma lista de 4 números [x, y, largura, altura]: recebido [1,2,3]"},
      {R"({"rect":[1,2,3,"4"]})",
       "appearance.rect deve ser uma lista de 4 números [x, y, largura, altura]: recebido [1,2,3,\"4\"]"},
      {R"({"rect":[1,2,3,4,5]})",
       "appearance.rect deve ser uma lista de 4 números [x, y, largura, altura]: recebido [1,2,3,4,5]"},
      {R"({"text":5})", "appearance.text deve ser um texto: recebido 5"},
      {R"({"image_base64":true})", "appearance.image_base64 deve ser um texto em Base64: recebido true"},
      {R"({"image_base64":"QU JD"})",
       "appearance.image_base64: base64 inválido: Invalid symbol 32, offset 2."},
      {R"({"page":1,"page":2})", "appearance.page repetido"},
  };
  for (const auto& c : cases) {
    const auto result = decode_appearance(c.json);
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error(), (HostError{kBadRequest, c.message})) << c.json;
  }
}

// The cap counts code points, after the escapes are resolved: "ç" is two bytes and one character.
TEST(AppearanceDecoder, TextOfAtMost2000Characters) {
  // 2000 cedillas are 4000 bytes, so a cap on bytes would refuse this text.
  std::string cedillas;
  for (int i = 0; i < 2000; ++i) cedillas += "ç";
  const auto longest = decode_appearance(R"({"text":")" + cedillas + R"("})");
  ASSERT_TRUE(longest) << longest.error().message;
  EXPECT_EQ(longest->text, cedillas);
  // Each text is one character over. The escape for ç takes six characters in the JSON and the one
  // for a line break takes two, yet each counts as one.
  for (const std::string& text : {std::string(2001, 'a'), cedillas + "\\u00e7", cedillas + "\\n"}) {
    const auto result = decode_appearance(R"({"text":")" + text + R"("})");
    ASSERT_FALSE(result) << text.size();
    EXPECT_EQ(result.error(), (HostError{kBadRequest, "appearance.text: mais de 2000 caracteres"}));
  }
}

// The request carries the member's JSON unparsed and without the spaces around it;
// decode_appearance reads it later.
TEST(AppearanceDecoder, RequestKeepsTheMembersTextAndNullIsAbsent) {
  const std::string spaced = R"({"id":"1","action":"signPdf","appearance": {"page":2} })";
  auto request =
      decode_request(ByteView(reinterpret_cast<const std::uint8_t*>(spaced.data()), spaced.size()));
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->appearance, R"({"page":2})");
  const std::string with_null = R"({"id":"1","action":"signPdf","appearance":null})";
  request =
      decode_request(ByteView(reinterpret_cast<const std::uint8_t*>(with_null.data()), with_null.size()));
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->appearance);
  const std::string twice = R"({"id":"1","action":"signPdf","appearance":{},"appearance":{}})";
  request = decode_request(ByteView(reinterpret_cast<const std::uint8_t*>(twice.data()), twice.size()));
  ASSERT_FALSE(request);
  // Column 57 is the closing quote of the second "appearance": 29 characters come before the first
  // one, which takes 16 with its value and comma, and the repeated name takes 12 more.
  EXPECT_EQ(request.error(), "duplicate field `appearance` at line 1 column 57");
}

// Characters of WinAnsi become its single bytes: the euro sign is 0x80 and the em dash 0x97. Any
// other character gives one "?", however many UTF-8 bytes it has, so the three-byte ideograph and
// the four-byte emoji yield one each. CR LF collapses to a line feed and a tab becomes a space.
TEST(StampText, WinAnsiKeepsPortugueseAndMarksTheRest) {
  EXPECT_EQ(pades::win_ansi_from_utf8("Ação é já"), "A\xE7\xE3o \xE9 j\xE1");
  EXPECT_EQ(pades::win_ansi_from_utf8("\xE2\x82\xAC \xE2\x80\x94 \xE4\xB8\xAD \xF0\x9F\x98\x80"),
            "\x80 \x97 ? ?");
  EXPECT_EQ(pades::win_ansi_from_utf8("a\r\nb\tc\x01"), "a\nb c?");
  EXPECT_EQ(pades::win_ansi_from_utf8("\xC3"), "?");  // cut short
  // Helvetica's widths are in thousandths of the font size: W is 944 and i is 222, which at size
  // 10 makes 11.66 points.
  EXPECT_DOUBLE_EQ(pades::helvetica_text_width("Wi", 10), (944 + 222) / 100.0);
}

TEST(StampText, LargestSizeThatFitsWrapsAtSpacesFirst) {
  // The box has room for much larger letters, so this also pins 10 as the largest size tried.
  const auto roomy = pades::fit_text("Assinado", 176, 46);
  ASSERT_TRUE(roomy);
  EXPECT_EQ(roomy->font_size, 10);
  EXPECT_EQ(roomy->lines, std::vector<std::string>{"Assinado"});
  // "Assinado digitalmente" is about 98 points at 10: a 90-point box wraps it at its space.
  const auto wrapped = pades::fit_text("Assinado digitalmente por", 90, 46);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->font_size, 10);
  EXPECT_EQ(wrapped->lines, (std::vector<std::string>{"Assinado", "digitalmente por"}));
  // Three lines in 30 points need a smaller size: 30 / 3 / 1.15 = 8.69..., so 8.5.
  const auto smaller = pades::fit_text("a\nb\nc", 100, 30);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->font_size, 8.5);
  // A word wider than the box is cut at its edge.
  const auto cut = pades::fit_text("WWWWWWWW", 40, 40);
  ASSERT_TRUE(cut);
  for (const auto& line : cut->lines) EXPECT_LE(pades::helvetica_text_width(line, cut->font_size), 40);
  // Nine lines in 30 points would need a size of 30 / 9 / 1.15, about 2.9. That is below the
  // smallest size allowed, 4 points, so there is no result at all.
  EXPECT_FALSE(pades::fit_text("a\nb\nc\nd\ne\nf\ng\nh\ni", 100, 30));
}

// A long word is cut into lines that each fill the box: every line but the last fits and would
// not fit with the next character.
TEST(StampText, LongWordIsCutAtEachEdge) {
  // "Wil" is 13.88 points wide at size 10. Twelve repeats take 166.56 of the 170 points and the
  // next W does not fit, so a full line holds 36 characters and the word needs 17 lines.
  std::string word;
  for (int i = 0; i < 600; ++i) word += "Wil"[i % 3];
  const auto cut = pades::fit_text("ab " + word, 170, 400);
  ASSERT_TRUE(cut);
  ASSERT_GE(cut->lines.size(), 4u);
  EXPECT_EQ(cut->lines.front(), "ab");
  std::string joined;
  for (std::size_t i = 1; i < cut->lines.size(); ++i) {
    const std::string& line = cut->lines[i];
    EXPECT_LE(pades::helvetica_text_width(line, cut->font_size), 170);
    joined += line;
    if (i + 1 < cut->lines.size()) {
      // `joined` holds what has been placed so far, so its length is the index of the character
      // that opens the next line.
      EXPECT_GT(pades::helvetica_text_width(line + word[joined.size()], cut->font_size), 170) << i;
    }
  }
  // Cutting may neither lose a character nor add one, such as a hyphen.
  EXPECT_EQ(joined, word);
}

// A shown box is measured from the lower left corner of the page as the reader sees it; user space
// has the CropBox's offset and ignores the rotation. At 90 degrees the shown vertical axis runs
// leftwards in user space, so x is 500 - 20 - 40 = 440, y is 50 + 10 = 60, and width and height
// change places.
TEST(StampGeometry, ShownBoxesReachUserSpaceThroughCropBoxAndRotation) {
  const PlacedBox crop{100, 50, 400, 600};  // x 100..500, y 50..650
  const PlacedBox shown{10, 20, 30, 40};
  const struct {
    int rotate;
    PlacedBox user;
  } cases[] = {
      {0, {110, 70, 30, 40}},
      {90, {500 - 20 - 40, 50 + 10, 40, 30}},
      {180, {500 - 10 - 30, 650 - 20 - 40, 30, 40}},
      {270, {100 + 20, 650 - 10 - 30, 40, 30}},
  };
  for (const auto& c : cases) {
    const pades::PageGeometry geometry(crop, c.rotate);
    const PlacedBox user = geometry.to_user(shown);
    EXPECT_DOUBLE_EQ(user.x, c.user.x) << c.rotate;
    EXPECT_DOUBLE_EQ(user.y, c.user.y) << c.rotate;
    EXPECT_DOUBLE_EQ(user.width, c.user.width) << c.rotate;
    EXPECT_DOUBLE_EQ(user.height, c.user.height) << c.rotate;
    // The two conversions must undo each other exactly at each rotation.
    const PlacedBox back = geometry.to_shown(user);
    EXPECT_DOUBLE_EQ(back.x, shown.x) << c.rotate;
    EXPECT_DOUBLE_EQ(back.y, shown.y) << c.rotate;
    // On its side, the 400 by 600 page is 600 wide to the reader.
    EXPECT_EQ(geometry.visible_width(), c.rotate % 180 == 0 ? 400 : 600);
  }
}

// Boxes already on the page are passed in and the first free position is returned. Positions
// advance by 186 points across and 56 up from a corner at 36, 36. A third box in the first row
// would start at 408, too close to the right edge of a 595-point page.
TEST(StampPlacement, NextBoxToTheRightThenTheRowAbove) {
  const auto first = pades::automatic_stamp_box(595, 842, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->x, 36);
  EXPECT_EQ(first->y, 36);
  const auto second = pades::automatic_stamp_box(595, 842, {*first});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->x, 36 + 186);
  EXPECT_EQ(second->y, 36);
  // A 595-point page holds two boxes in a row; the third goes up.
  const auto third = pades::automatic_stamp_box(595, 842, {*first, *second});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->x, 36);
  EXPECT_EQ(third->y, 36 + 56);
  // A page too small for the box gives no position, not one that runs off the page.
  EXPECT_FALSE(pades::automatic_stamp_box(200, 100, {}));
  // The edges themselves count as inside, so a box as large as the page passes. The refused ones
  // reach x = 600 on a 595-point page, start left of it, or have no width.
  EXPECT_TRUE(pades::lies_within_page({0, 0, 595, 842}, 595, 842));
  EXPECT_FALSE(pades::lies_within_page({500, 0, 100, 10}, 595, 842));
  EXPECT_FALSE(pades::lies_within_page({-5, 0, 100, 10}, 595, 842));
  EXPECT_FALSE(pades::lies_within_page({10, 10, 0, 10}, 595, 842));
}

// The leading bytes choose the format, and only then is damage reported in that format's terms.
// The PNG ends inside its first chunk header, the first JPEG declares a 16-byte segment with
// nothing after its length, and the second ends without any image data.
TEST(StampImage, RefusesWhatIsNotAWholePngOrJpeg) {
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {{'G', 'I', 'F', '8', '9', 'a'}, "a imagem não é PNG nem JPEG"},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, "PNG danificado: fim inesperado do arquivo"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, "JPEG danificado: segmento além do fim do arquivo"},
      {{0xFF, 0xD8, 0xFF, 0xD9}, "JPEG danificado: fim da imagem antes dos dados"},
  };
  for (const auto& c : cases) {
    const auto image = pades::stamp_image(c.file);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), c.message);
  }
}

// The buffer is one byte larger than expected so that data one byte too long comes back whole and
// fails the caller's comparison. The result is cut to the length really inflated, so short data
// differs too.
Bytes inflated(const Bytes& compressed, std::size_t size) {
  Bytes out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, compressed.data(), static_cast<uLong>(compressed.size())), Z_OK);
  out.resize(length);
  return out;
}

// 16-bit samples keep their high byte. The rows are filtered (none, then Up against the row above)
// and the compressed data is spread over IDAT chunks of 5 bytes, so rows span chunks.
TEST(StampImage, SixteenBitPngBecomesEightBits) {
  // Two RGBA pixels of two bytes per sample, high byte first. The first has red 0x12AB, green
  // 0x34CD, blue 0x56EF and alpha 0xFFFF, so the picture must get 12 34 56 and the mask FF.
  // Keeping 0x56 shows that the low byte is dropped, not rounded.
  const Bytes first = {0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF, 0xFF, 0xFF,
                       0x00, 0x01, 0x80, 0x00, 0xFE, 0xFF, 0x7F, 0x00};
  const Bytes second = {0x13, 0x00, 0x35, 0x00, 0x57, 0x00, 0xFF, 0xFF,
                        0x01, 0x00, 0x81, 0x00, 0xFF, 0x00, 0x80, 0x00};
  Bytes rows = {0};
  rows.insert(rows.end(), first.begin(), first.end());
  // Filter 2 stores the difference from the byte above, modulo 256: the second byte is 0x00 - 0xAB
  // = 0x55.
  rows.push_back(2);
  for (std::size_t i = 0; i < second.size(); ++i)
    rows.push_back(static_cast<std::uint8_t>(second[i] - first[i]));
  const auto image = pades::stamp_image(stamp_test::png_file(2, 2, 16, 6, rows, {}, {}, 5));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  // Colour and alpha are separated: 2 x 2 pixels give 12 bytes of RGB here and 4 bytes in the soft
  // mask.
  EXPECT_EQ(inflated(image->image.content, 12),
            (Bytes{0x12, 0x34, 0x56, 0x00, 0x80, 0xFE, 0x13, 0x35, 0x57, 0x01, 0x81, 0xFF}));
  ASSERT_TRUE(image->soft_mask);
  EXPECT_EQ(inflated(image->soft_mask->content, 4), (Bytes{0xFF, 0x7F, 0xFF, 0x80}));
}

// The caps are on width x height and on width, read from the header before anything is
// inflated: a picture of exactly 4,194,304 pixels, or 16,384 wide, passes them (and then fails
// on its missing data).
TEST(StampImage, PicturesOverFourMegapixelsAreRefusedFromTheHeader) {
  // Builds the least a JPEG needs here: a frame header with one component, a scan header, one byte
  // of scan data and the end marker. The frame header stores the height before the width, hence
  // the order of the loop.
  const auto jpeg = [](std::uint16_t width, std::uint16_t height) {
    Bytes file = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8};
    for (const std::uint16_t value : {height, width}) {
      file.push_back(static_cast<std::uint8_t>(value >> 8));
      file.push_back(static_cast<std::uint8_t>(value));
    }
    file.insert(file.end(), {1, 1, 0x11, 0, 0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0, 0x00, 0xFF, 0xD9});
    return file;
  };
  // The limits are tested from both sides: 2048 x 2048 is 4,194,304 pixels exactly, and one more
  // column makes 4,196,352. 16384 x 256 meets both limits at once. The PNGs have no rows, so an
  // accepted size shows itself by the later complaint about the data.
  const struct {
    Bytes file;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {stamp_test::png_file(4000, 4000, 16, 6, {}),
       "imagem grande demais (4000 x 4000 pixels, mais de 4 megapixels)"},
      {stamp_test::png_file(2049, 2048, 8, 0, {}),
       "imagem grande demais (2049 x 2048 pixels, mais de 4 megapixels)"},
      {stamp_test::png_file(1, 4194305, 1, 0, {}),
       "imagem grande demais (1 x 4194305 pixels, mais de 4 megapixels)"},
      // Rows are decoded one at a time: a picture of one wide row would hold 32 MiB twice.
      {stamp_test::png_file(16385, 1, 16, 6, {}),
       "imagem grande demais (16385 x 1 pixels, mais de 16384 pixels de largura)"},
      {stamp_test::png_file(16384, 256, 16, 6, {}), "PNG danificado: dados compactados inválidos ou curtos"},
      {stamp_test::png_file(2048, 2048, 16, 6, {}), "PNG danificado: dados compactados inválidos ou curtos"},
      {jpeg(4000, 4000), "imagem grande demais (4000 x 4000 pixels, mais de 4 megapixels)"},
      {jpeg(2049, 2048), "imagem grande demais (2049 x 2048 pixels, mais de 4 megapixels)"},
      {jpeg(16385, 4), "imagem grande demais (16385 x 4 pixels, mais de 16384 pixels de largura)"},
      {jpeg(2048, 2048), nullptr},
  };
  for (const auto& c : cases) {
    const auto image = pades::stamp_image(c.file);
    if (c.message == nullptr) {
      ASSERT_TRUE(image) << image.error();
      EXPECT_EQ(image->width, 2048u);
      continue;
    }
    ASSERT_FALSE(image) << c.message;
    EXPECT_EQ(image.error(), c.message);
  }
}

TEST(StampText, PlaceholdersAndTheLocalDate) {
  // The issuer's value contains a placeholder on purpose: values are inserted as they are and
  // never expanded again. An unknown name and a brace left open stay in the text unchanged.
  const StampFields fields{"Maria", "AC {signer}", "0A", "16/12/2026 11:24:40 -03:00"};
  EXPECT_EQ(stamp_text(std::string(kDefaultStampText), fields),
            "Assinado digitalmente por\nMaria\nData: 16/12/2026 11:24:40 -03:00");
  EXPECT_EQ(stamp_text("{issuer} {serial} {x} {signer", fields), "AC {signer} 0A {x} {signer");

  fake::FakePlatform fake;
  // 2026-12-16T14:24:40Z.
  const platform::FileTime reading = 134'419'046'800'000'000ULL;
  // Offsets are in units of 100 nanoseconds, as file times are, so an hour is 3600 x 10,000,000.
  // The second offset has a half hour, which must reach both the time (14:24 becomes 19:54) and
  // the suffix.
  fake.clock.local_offset = -3LL * 3600 * 10'000'000;
  EXPECT_EQ(local_date_text(fake.clock, reading), "16/12/2026 11:24:40 -03:00");
  fake.clock.local_offset = 5LL * 3600 * 10'000'000 + 30LL * 60 * 10'000'000;
  EXPECT_EQ(local_date_text(fake.clock, reading), "16/12/2026 19:54:40 +05:30");
  // When the conversion fails, the date falls back to UTC and says so with +00:00, although the
  // fake's offset is still set.
  fake.clock.local_time_fails = true;
  EXPECT_EQ(local_date_text(fake.clock, reading), "16/12/2026 14:24:40 +00:00");
}

// A file that cannot be opened gives empty bytes, not an error, so the caller has to check for
// that. Binary mode keeps Windows from translating bytes of the DER.
Bytes icp_certificate(const std::string& name) {
  std::ifstream in(std::string(VELTRANO_ICP_BRASIL_CERTIFICATES_DIR) + "/" + name + ".der", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The holder's name for {signer}, and the CPF and CNPJ taken from the certificate itself.
TEST(StampText, TheHolderNameWithoutItsNumberAndTheNumbersFromTheCertificate) {
  struct Case {
    const char* certificate;
    const char* common_name;
    const char* text;
    const char* stamped;
  };
  // The name comes from the common name and the numbers from the certificate, so "EMPRESA ALFA SA"
  // has a CNPJ though its name carries none. A CPF is shown masked: 12345678909 becomes
  // ***.456.789-**. Only what follows the last colon can be dropped from the name, and only in the
  // form of a CPF (11 digits) or a CNPJ (14 characters, letters allowed). That is why
  // "1234567890A" stays, while 12345678900 is dropped from the name even though {cpf} rejects its
  // check digits.
  const Case cases[] = {
      {"ecpf_a3_octet", "MARIA DA SILVA:12345678909", kDefaultStampText.data(),
       "Assinado digitalmente por\nMARIA DA SILVA\nData: 16/12/2026 11:24:40 -03:00"},
      {"ecpf_a3_octet", "MARIA DA SILVA:12345678909", "{signer_cn}|{cpf}|{cnpj}|{signer}",
       "MARIA DA SILVA:12345678909|***.456.789-**||MARIA DA SILVA"},
      {"ecnpj_a1", "EMPRESA EXEMPLO LTDA:11222333000181", "{signer} CNPJ {cnpj} CPF [{cpf}]",
       "EMPRESA EXEMPLO LTDA CNPJ 11.222.333/0001-81 CPF []"},
      {"profile2024_seal", "EMPRESA ALFA SA", "{signer} {cnpj}", "EMPRESA ALFA SA 12.ABC.345/01DE-35"},
      {"profile2024_person", "MARIA DA SILVA", "{signer} {cpf}", "MARIA DA SILVA ***.456.789-**"},
      // Not ICP-Brasil: no numbers; the name keeps what is not ":" and a CPF or CNPJ.
      {"not_icp", "Pessoa Comum:123", "{signer}|{cpf}|{cnpj}", "Pessoa Comum:123||"},
      {"not_icp", "Pessoa:1234567890A", "{signer}", "Pessoa:1234567890A"},
      {"not_icp", "Empresa:12ABC34501DE35", "{signer}", "Empresa"},
      {"not_icp", "A:B:12345678909", "{signer}", "A:B"},
      {"not_icp", ":12345678909", "[{signer}]", "[]"},
      // A CPF whose check digits are wrong is no CPF for {cpf}.
      {"bad_cpf_digits", "CPF ERRADO:12345678900", "{signer}|{cpf}", "CPF ERRADO|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + " " + c.common_name);
    const Bytes der = icp_certificate(c.certificate);
    ASSERT_FALSE(der.empty());
    const StampFields fields = stamp_fields(der, c.common_name, "AC", "0A", "16/12/2026 11:24:40 -03:00");
    EXPECT_EQ(stamp_text(c.text, fields), c.stamped);
  }
}

// Calls the handler directly, without frames or dispatch. The fake platform lives as long as the
// test, so its ledger gathers the calls of each sign() made in it.
class StampHandler : public ::testing::Test {
 protected:
  StampHandler() {
    sign_pdf_test::add_signing_certificate(fake_,
                                           platform::AcquiredKey{sign_pdf_test::kCngKey, 0xFFFFFFFF, true});
  }
  Result<json::Value> sign(std::optional<std::string> appearance) {
    // The clock is set again for each call so that two signatures in one test carry the same time
    // and can be compared whole.
    fake_.clock.now = sign_pdf_test::kClock;
    platform::Platform platform = fake_.platform();
    certsource::WindowsCertificateSource certificates(platform);
    Request request{"1", "signPdf", base64_encode(sign_pdf_test::test_document()),
                    sign_pdf_test::thumbprint_text()};
    request.appearance = std::move(appearance);
    return handle_sign_pdf(std::move(request), platform, certificates);
  }
  fake::FakePlatform fake_;
};

TEST_F(StampHandler, WithoutAStampTheAnswerIsAsBefore) {
  const auto without = sign(std::nullopt);
  ASSERT_TRUE(without) << without.error().message;
  const std::string body = R"({"id":"1","action":"signPdf","appearance":null})";
  const auto request =
      decode_request(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  ASSERT_TRUE(request);
  const auto with_null = sign(request->appearance);
  ASSERT_TRUE(with_null);
  // The complete answers are compared, signed document included, which works only while time, key
  // and document are the same for both calls.
  EXPECT_EQ(*without, *with_null);
  const std::string signed_pdf = without->as_object().at("signed_pdf_base64").as_string();
  const auto bytes = base64_decode(signed_pdf);
  const std::string text(bytes->begin(), bytes->end());
  // An invisible signature has an empty rectangle and no appearance dictionary.
  EXPECT_NE(text.find("/Rect[0 0 0 0]"), std::string::npos);
  EXPECT_EQ(text.find("/AP<<"), std::string::npos);
  // The local time is needed only for a stamp's date, so without a stamp it must not be asked for.
  for (const std::string& call : fake_.ledger.calls())
    EXPECT_EQ(call.find("FileTimeToLocalFileTime"), std::string::npos) << call;
}

TEST_F(StampHandler, UpdateOnlyCarriesTheStamp) {
  fake_.clock.now = sign_pdf_test::kClock;
  platform::Platform platform = fake_.platform();
  certsource::WindowsCertificateSource certificates(platform);
  // The last value asks for the update alone, so the answer holds signed_update_base64 in place of
  // the whole document.
  Request request{"1", "signPdf", base64_encode(sign_pdf_test::test_document()), sign_pdf_test::thumbprint_text(),
                  true};
  request.appearance = R"({"rect":[36,36,180,50]})";
  const auto result = handle_sign_pdf(std::move(request), platform, certificates);
  ASSERT_TRUE(result) << result.error().message;
  const auto update = base64_decode(result->as_object().at("signed_update_base64").as_string());
  ASSERT_TRUE(update);
  const std::string text(update->begin(), update->end());
  // The request gives x, y, width and height, while a PDF rectangle holds two corners: 36 + 180 =
  // 216 and 36 + 50 = 86.
  EXPECT_NE(text.find("/Rect[36 36 216 86]"), std::string::npos);
  EXPECT_NE(text.find("/AP<</N "), std::string::npos);
  // The request has no text, so finding the font shows that a default text was drawn.
  EXPECT_NE(text.find("/BaseFont/Helvetica/Encoding/WinAnsiEncoding"), std::string::npos);
  // The update is appended to the unchanged original, so the two sizes add up to the signed
  // file's.
  EXPECT_EQ(result->as_object().at("signed_pdf_size").as_unsigned_integer(),
            sign_pdf_test::test_document().size() + update->size());
}

TEST_F(StampHandler, BadStampsAreRefusedBeforeTheKeyIsUsed) {
  // The test document has one page of 612 x 792 points, so both 2 and -2 miss it. The first box
  // would reach 700 across and 900 up; the second has no width. The last image is the Base64 of
  // "GIF89a".
  const struct {
    const char* appearance;
    const char* message;
  } cases[] = {
      {R"({"page":2})", "appearance.page 2: o documento tem 1 página"},
      {R"({"page":-2})", "appearance.page -2: o documento tem 1 página"},
      {R"({"rect":[500,700,200,200]})",
       "appearance.rect [500, 700, 200, 200]: a caixa precisa ter área e caber na página 1 (612 x 792 "
       "pontos)"},
      {R"({"rect":[10,10,0,50]})",
       "appearance.rect [10, 10, 0, 50]: a caixa precisa ter área e caber na página 1 (612 x 792 pontos)"},
      {R"({"rect":[10,10,20,8],"text":"muito texto para caixa tão pequena"})",
       "appearance.text não cabe na caixa [10, 10, 20, 8] nem com letras de 4 pontos"},
      {R"({"image_base64":"R0lGODlh"})", "appearance.image_base64: a imagem não é PNG nem JPEG"},
  };
  for (const auto& c : cases) {
    const auto result = sign(c.appearance);
    ASSERT_FALSE(result) << c.appearance;
    EXPECT_EQ(result.error(), (HostError{kBadRequest, c.message})) << c.appearance;
  }
  // The ledger covers all the cases above, so one pass after the loop shows that none of them
  // signed anything.
  for (const std::string& call : fake_.ledger.calls()) {
    EXPECT_EQ(call.find("NCryptSignHash"), std::string::npos) << call;
  }
}

}  // namespace
}  // namespace veltrano
