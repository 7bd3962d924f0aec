// The stamp's JPEG reader on arbitrary bytes. It reads the frame header only: a picture it takes
// is within the size caps, has 1, 3 or 4 components' worth of colour space, and is embedded as
// the file itself.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "pades/appearance/jpeg_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const veltrano::ByteView file(data, size);
  const auto image = veltrano::pades::jpeg_stamp_image(file);
  if (!image) {
    FUZZ_CHECK(!image.error().empty());
    return 0;
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(image->width) * image->height;
  FUZZ_CHECK(pixels > 0 && pixels <= veltrano::pades::kMaxStampPixels);
  FUZZ_CHECK(image->width <= veltrano::pades::kMaxStampWidth);
  FUZZ_CHECK(!image->soft_mask);
  FUZZ_CHECK(veltrano::Bytes(file.begin(), file.end()) == image->image.content);
  return 0;
}
