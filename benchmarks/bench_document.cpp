#include "bench_document.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace veltrano::bench {

namespace {

constexpr std::size_t kImageSide = 128;  // 128 x 128 RGB: 48 kB of samples per page
constexpr std::size_t kImageSize = kImageSide * kImageSide * 3;

// Image samples that no filter would shrink, the same on every run.
std::string image_samples(std::uint64_t seed) {
  std::string samples(kImageSize, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (char& sample : samples) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    sample = static_cast<char>(state >> 56);
  }
  return samples;
}

std::string page_content(std::size_t page) {
  std::string content = "q 400 0 0 400 97 300 cm /Im0 Do Q\nBT /F1 11 Tf 72 780 Td (Page " +
                        std::to_string(page + 1) + ") Tj ET\n";
  while (content.size() < 1500) content += "BT /F1 9 Tf 72 200 Td (Lorem ipsum dolor sit amet) Tj ET\n";
  return content;
}

}  // namespace

Bytes generate_bench_document(std::size_t target_size, bool cross_reference_stream) {
  constexpr std::size_t kPageSize = kImageSize + 2000;  // image, content and page objects
  const std::size_t page_count = std::max<std::size_t>(1, (target_size + kPageSize / 2) / kPageSize);

  // Numbering: 1 catalog, 2 root Pages, 3 font, then page, content and image triples, then the
  // inner nodes of the page tree.
  std::uint32_t next = static_cast<std::uint32_t>(4 + 3 * page_count);
  pades::testing::PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
  builder.object(3, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  std::map<std::uint32_t, std::uint32_t> parent =
      pades::testing::add_page_tree(builder, page_count, 4, 3, next);
  const std::string samples = image_samples(1);
  for (std::size_t i = 0; i < page_count; ++i) {
    const auto page = static_cast<std::uint32_t>(4 + 3 * i);
    builder.object(page, "<</Type/Page/Parent " + std::to_string(parent[page]) +
                             " 0 R/MediaBox[0 0 595.276 841.89]/Contents " + std::to_string(page + 1) +
                             " 0 R/Resources<</Font<</F1 3 0 R>>/XObject<</Im0 " + std::to_string(page + 2) +
                             " 0 R>>>>>>");
    builder.stream(page + 1, "", page_content(i));
    // The samples differ per page by a rotation, so no two images are the same bytes.
    std::string image = samples;
    std::rotate(image.begin(), image.begin() + static_cast<std::ptrdiff_t>((i * 4099) % kImageSize),
                image.end());
    builder.stream(page + 2,
                   "/Type/XObject/Subtype/Image/Width 128/Height 128/ColorSpace/DeviceRGB/BitsPerComponent 8",
                   image);
  }
  if (cross_reference_stream) return builder.finish_with_stream(next, "/Root 1 0 R");
  return builder.finish_with_table("<</Size " + std::to_string(next) + "/Root 1 0 R>>");
}

}  // namespace veltrano::bench
