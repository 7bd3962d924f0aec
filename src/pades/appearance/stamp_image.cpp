/*
 * Chooses the decoder by the file's first bytes, not by any declared type, and refuses whatever
 * neither decoder recognises.
 */
#include "pades/appearance/stamp_image.h"

#include "pades/appearance/jpeg_image.h"
#include "pades/appearance/png_image.h"

namespace veltrano::pades {

std::expected<StampImage, std::string> stamp_image(ByteView file) {
  if (looks_like_png(file)) return png_stamp_image(file);
  if (looks_like_jpeg(file)) return jpeg_stamp_image(file);
  return std::unexpected("a imagem não é PNG nem JPEG");
}

}  // namespace veltrano::pades
