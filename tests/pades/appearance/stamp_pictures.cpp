/*
 * Makes the small pictures that stamp tests embed, each 40 by 20 and split down the middle. The
 * PNG makers fill a plain pixel array, which one helper filters row by row before png_file
 * compresses it and frames the chunks. The JPEG maker instead writes a one-page PDF to the scratch
 * directory and has pdftoppm render it, so it needs that command and a writable directory.
 */
#include "stamp_pictures.h"

#include <zlib.h>

#include <array>

#include "png_file.h"
#include "signed_pdf_checks.h"
#include "support/pdf_builder.h"

namespace veltrano::stamp_test {
namespace {

constexpr std::uint32_t kWidth = 40;
constexpr std::uint32_t kHeight = 20;

// A PNG of rows filtered with "Sub" (filter 1), so that unfiltering is exercised.
Bytes png(std::uint8_t colour, std::size_t channels, const Bytes& pixels, const Bytes& palette,
          const Bytes& trns) {
  Bytes raw;
  const std::size_t row = kWidth * channels;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    raw.push_back(1);
    for (std::size_t x = 0; x < row; ++x) {
      // The byte one whole pixel back, which is the same channel; the first pixel of a row has no
      // left neighbour and uses 0.
      const std::uint8_t left = x >= channels ? pixels[y * row + x - channels] : 0;
      // Differences wrap modulo 256: where alpha falls from 255 to 0, the stored byte is 1.
      raw.push_back(static_cast<std::uint8_t>(pixels[y * row + x] - left));
    }
  }
  return png_file(kWidth, kHeight, 8, colour, raw, palette, trns);
}

}  // namespace

Bytes png_rgba_half_transparent() {
  Bytes pixels;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const bool left = x < kWidth / 2;
      pixels.insert(pixels.end(), {255, 0, 0, static_cast<std::uint8_t>(left ? 255 : 0)});
    }
  }
  return png(6, 4, pixels, {}, {});
}

Bytes png_palette_half_transparent() {
  Bytes indices;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) indices.push_back(x < kWidth / 2 ? 0 : 1);
  }
  // Entry 0 is red and entry 1 blue; the last list gives their alphas, so index 1 is transparent.
  return png(3, 1, indices, {255, 0, 0, 0, 0, 255}, {255, 0});
}

Bytes png_grey() {
  Bytes pixels;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) pixels.push_back(x < kWidth / 2 ? 0 : 255);
  }
  return png(0, 1, pixels, {}, {});
}

Bytes jpeg_half_red(const std::string& kind, const std::filesystem::path& scratch) {
  const std::string page = "1 0 0 rg 0 0 20 20 re f 0 0 1 rg 20 0 20 20 re f";
  pades::testing::PdfBuilder pdf("%PDF-1.4\n");
  pdf.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 40 20]/Contents 4 0 R>>")
      .stream(4, "", page);
  const Bytes document = pdf.finish_with_table("<</Size 5/Root 1 0 R>>");
  const auto source = scratch / ("picture_" + kind + ".pdf");
  signed_pdf_checks::write_file(source, document);
  // Any kind other than "cmyk" and "grey" is rendered as RGB.
  const std::string format = kind == "cmyk" ? "-jpegcmyk" : kind == "grey" ? "-jpeg -gray" : "-jpeg";
  const auto out = scratch / ("picture_" + kind);
  // At 72 dpi a point becomes a pixel; -singlefile keeps the page number out of the output's name,
  // which is read back below.
  const auto result = signed_pdf_checks::run_command("pdftoppm -r 72 -singlefile " + format + " '" +
                                                     source.string() + "' '" + out.string() + "'");
  if (result.status != 0) return {};
  return signed_pdf_checks::read_file(out.string() + ".jpg");
}

}  // namespace veltrano::stamp_test
