/*
 * Recognises a picture by its leading bytes and hands it to the matching reader. Both readers call
 * back here for the size limits once they know width and height.
 */
#include "pades/appearance/stamp_image.h"

#include <string>

#include "pades/appearance/jpeg_image.h"
#include "pades/appearance/png_image.h"

namespace veltrano::pades {

std::expected<void, std::string> check_stamp_image_size(std::uint32_t width, std::uint32_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  // Multiplied in 64 bits: in 32 bits, 65,536 x 65,536 would wrap to 0 and pass.
  if (static_cast<std::uint64_t>(width) * height > kMaxStampPixels) {
    return std::unexpected("imagem grande demais (" + size + ", mais de 4 megapixels)");
  }
  if (width > kMaxStampWidth) {
    return std::unexpected("imagem grande demais (" + size + ", mais de " + std::to_string(kMaxStampWidth) +
                           " pixels de largura)");
  }
  return {};
}

std::expected<StampImage, std::string> stamp_image(ByteView file) {
  if (looks_like_png(file)) return png_stamp_image(file);
  if (looks_like_jpeg(file)) return jpeg_stamp_image(file);
  return std::unexpected("a imagem não é PNG nem JPEG");
}

}  // namespace veltrano::pades
