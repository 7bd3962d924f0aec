/*
 * Walks a JPEG's marker segments up to the start of the compressed data, decoding no pixels, and
 * wraps the unchanged file bytes in an image XObject. The walk collects the size, the component
 * count and the Adobe flag, and the last two choose the colour space and the Decode array. The
 * signature test has to pass first, since the walk starts after the two-byte start marker without
 * checking it.
 */
#include "pades/appearance/jpeg_image.h"

#include <cstdint>
#include <string>

namespace veltrano::pades {
namespace {

std::unexpected<std::string> damaged(std::string_view what) {
  return std::unexpected("JPEG danificado: " + std::string(what));
}

std::uint32_t big_endian16(ByteView bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 8 | bytes[at + 1];
}

// 0xC4, 0xC8 and 0xCC lie in the same range but begin no frame: they are the Huffman tables, a
// reserved code and the arithmetic-coding settings. Reading a size from one would give nonsense.
bool is_start_of_frame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

bool looks_like_jpeg(ByteView file) {
  return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

std::expected<StampImage, std::string> jpeg_stamp_image(ByteView file) {
  std::size_t at = 2;
  bool adobe = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
  for (;;) {
    if (at + 2 > file.size() || file[at] != 0xFF) return damaged("marcador esperado não encontrado");
    while (at + 1 < file.size() && file[at + 1] == 0xFF) ++at;  // fill bytes
    if (at + 2 > file.size()) return damaged("fim inesperado");
    const std::uint8_t marker = file[at + 1];
    at += 2;
    // Restart markers and 0x01 stand alone, with no length field, so the next marker follows at
    // once.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (marker == 0xD9) return damaged("fim da imagem antes dos dados");
    if (at + 2 > file.size()) return damaged("fim inesperado");
    const std::uint32_t length = big_endian16(file, at);
    // The length counts its own two bytes: 17 means 15 bytes of content. A value below 2 would
    // make the subtraction below wrap around.
    if (length < 2 || at + length > file.size()) return damaged("segmento além do fim do arquivo");
    const ByteView segment = file.subspan(at + 2, length - 2);
    if (marker == 0xEE && segment.size() >= 5 && segment[0] == 'A' && segment[1] == 'd' &&
        segment[2] == 'o' && segment[3] == 'b' && segment[4] == 'e') {
      adobe = true;
    }
    if (is_start_of_frame(marker)) {
      if (segment.size() < 6) return damaged("cabeçalho de quadro curto");
      if (segment[0] != 8)
        return std::unexpected("JPEG de " + std::to_string(segment[0]) + " bits por amostra não é aceito");
      height = big_endian16(segment, 1);
      width = big_endian16(segment, 3);
      components = segment[5];
      // Three bytes describe each component, so a frame with three needs at least 6 + 9 = 15
      // bytes.
      if (segment.size() < 6 + 3 * static_cast<std::size_t>(components))
        return damaged("cabeçalho de quadro curto");
    }
    if (marker == 0xDA) break;  // the compressed data follows
    at += length;
  }
  if (width == 0 || height == 0) return damaged("sem cabeçalho de quadro com largura e altura");
  if (auto refused = check_stamp_image_size(width, height); !refused) return std::unexpected(refused.error());
  if (components != 1 && components != 3 && components != 4) {
    return std::unexpected("JPEG com " + std::to_string(components) + " componentes de cor não é aceito");
  }
  // Every whole JPEG ends with its end-of-image marker.
  std::size_t end = file.size();
  while (end >= 2 && !(file[end - 2] == 0xFF && file[end - 1] == 0xD9)) --end;
  // `at` still points just after the start-of-scan marker, so an end marker before it, such as an
  // embedded thumbnail's, does not count. Bytes after the last end marker are tolerated.
  if (end < at + 2) return damaged("arquivo incompleto (sem o marcador de fim)");

  Dictionary dictionary;
  dictionary.set("Type", Object(name("XObject")));
  dictionary.set("Subtype", Object(name("Image")));
  dictionary.set("Width", Object(static_cast<std::int64_t>(width)));
  dictionary.set("Height", Object(static_cast<std::int64_t>(height)));
  dictionary.set("ColorSpace", Object(name(components == 1   ? "DeviceGray"
                                           : components == 3 ? "DeviceRGB"
                                                             : "DeviceCMYK")));
  dictionary.set("BitsPerComponent", Object(8));
  // Adobe's CMYK JPEGs hold inverted samples, which readers expect to be turned back.
  if (components == 4 && adobe) {
    // Each pair maps one channel from 1 down to 0: a stored 255 reads as no ink, a stored 0 as
    // full ink.
    dictionary.set("Decode", Object(Array{Object(1), Object(0), Object(1), Object(0), Object(1), Object(0),
                                          Object(1), Object(0)}));
  }
  dictionary.set("Filter", Object(name("DCTDecode")));
  dictionary.set("Length", Object(static_cast<std::int64_t>(file.size())));
  return StampImage{width, height, Stream{std::move(dictionary), Bytes(file.begin(), file.end())},
                    std::nullopt};
}

}  // namespace veltrano::pades
