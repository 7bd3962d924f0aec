/*
 * Turns a PNG into compressed 8-bit image streams, one for colour or grey and one for transparency
 * if some pixel is not fully opaque. A first pass checks the chunks and keeps views into the
 * caller's bytes, which must stay alive until decoding ends. Once the header has passed its
 * checks, a loop inflates each row, undoes its filter, converts its samples and feeds two
 * deflaters. Rows must go in order, because a filter can refer to the row above.
 */
#include "pades/appearance/png_image.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veltrano::pades {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The values are the codes stored in IHDR, so the byte read there is compared with them directly.
enum ColourType : std::uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

std::unexpected<std::string> damaged(std::string_view what) {
  return std::unexpected("PNG danificado: " + std::string(what));
}

std::uint32_t big_endian32(ByteView bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The IHDR fields as stored. Colour and depth mean nothing until valid_depth has accepted them as
// a pair.
struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colour = 0;
  std::uint8_t interlace = 0;
};

// Samples stored per pixel. A palette pixel counts as one, its index; unknown types also get 1, so
// valid_depth has to run first.
std::size_t channels_of(std::uint8_t colour) {
  switch (colour) {
    case kRgb:
      return 3;
    case kGreyAlpha:
      return 2;
    case kRgba:
      return 4;
    default:
      return 1;
  }
}

// Only single-channel types may go below 8 bits. The depths accepted also ensure that a small
// sample never crosses a byte boundary, which sample() relies on.
bool valid_depth(std::uint8_t colour, std::uint8_t depth) {
  switch (colour) {
    case kGrey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// Picks whichever of left, above and upper left is nearest to a + b - c, computed in int because
// it can be negative. Ties go to a, then b; the format fixes that order. With a = 10, b = 20, c =
// 15 the estimate is 15, so c is returned.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Undoes a row's filter in place; `above` is the previous row, already unfiltered, or null for
// the first.
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
              std::size_t pixel_bytes) {
  // Refused before any byte changes. Type 0 is valid and falls to the default below, which leaves
  // the row as it is.
  if (filter > 4) return false;
  for (std::size_t x = 0; x < row_bytes; ++x) {
    // The same byte of the pixel to the left, already restored because x only rises. Neighbours
    // outside the picture count as 0.
    const std::uint8_t a = x >= pixel_bytes ? row[x - pixel_bytes] : 0;
    const std::uint8_t b = above != nullptr ? above[x] : 0;
    const std::uint8_t c = above != nullptr && x >= pixel_bytes ? above[x - pixel_bytes] : 0;
    switch (filter) {
      case 1:
        // Filter sums wrap modulo 256: 200 + 100 gives 44.
        row[x] = static_cast<std::uint8_t>(row[x] + a);
        break;
      case 2:
        row[x] = static_cast<std::uint8_t>(row[x] + b);
        break;
      case 3:
        row[x] = static_cast<std::uint8_t>(row[x] + ((a + b) >> 1));
        break;
      case 4:
        row[x] = static_cast<std::uint8_t>(row[x] + paeth(a, b, c));
        break;
      default:
        break;
    }
  }
  return true;
}

// Sample `index` of a row of `depth`-bit samples, as it is stored (16 bits: both bytes).
std::uint32_t sample(const std::uint8_t* row, std::size_t index, std::uint8_t depth) {
  switch (depth) {
    case 16:
      return static_cast<std::uint32_t>(row[2 * index]) << 8 | row[2 * index + 1];
    case 8:
      return row[index];
    default: {
      const std::size_t bit = index * depth;
      // The first sample sits in the highest bits: at depth 2, sample 1 starts at bit 2 and is
      // shifted down by 4.
      const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << depth) - 1);
    }
  }
}

// Stretches small depths so that their largest value becomes 255: a 4-bit 7 gives 7 * 255 / 15 =
// 119. Palette indices must not pass through here, as they are not intensities.
std::uint8_t to_eight_bits(std::uint32_t value, std::uint8_t depth) {
  if (depth == 16) return static_cast<std::uint8_t>(value >> 8);
  if (depth == 8) return static_cast<std::uint8_t>(value);
  return static_cast<std::uint8_t>(value * 255 / ((1u << depth) - 1));
}

// FlateDecode output made as the rows come, so that the 8-bit samples are never held whole.
class Deflater {
 public:
  // A constructor cannot return the failure, so it is kept in ready_ and reported by the first
  // run().
  Deflater() { ready_ = deflateInit(&stream_, Z_BEST_SPEED) == Z_OK; }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  // zlib's internal state points back to its z_stream, so a copy would not work and would release
  // the same state twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool add(const Bytes& data) { return run(data, Z_NO_FLUSH); }
  // The whole compressed stream; nullopt when zlib failed anywhere.
  std::optional<Bytes> finish() {
    // Ends the stream and gives the buffer away, so nothing can be added afterwards.
    if (!run({}, Z_FINISH)) return std::nullopt;
    out_.shrink_to_fit();
    return std::move(out_);
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{64} << 10;

  bool run(const Bytes& data, int flush) {
    if (!ready_) return false;
    stream_.next_in = const_cast<Bytef*>(data.data());
    stream_.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      const std::size_t used = out_.size();
      out_.resize(used + kPiece);
      // Set anew each round, because the resize may have moved the buffer.
      stream_.next_out = out_.data() + used;
      stream_.avail_out = static_cast<uInt>(kPiece);
      const int status = deflate(&stream_, flush);
      // Cut back to what was written: with 1,000 bytes still free, 64,536 of the 65,536 are kept.
      out_.resize(used + kPiece - stream_.avail_out);
      if (status == Z_STREAM_END) return true;
      // Z_BUF_ERROR only says that no progress was possible, for instance when the previous round
      // exactly filled its piece, so it does not count as a failure.
      if (status != Z_OK && status != Z_BUF_ERROR) return false;
      // Everything taken, and room left over: zlib has nothing more to give until more comes.
      if (flush != Z_FINISH && stream_.avail_in == 0 && stream_.avail_out != 0) return true;
    }
  }

  z_stream stream_{};
  bool ready_ = false;
  Bytes out_;
};

// The PNG's image data, inflated one row at a time from its IDAT chunks in order.
class RowInflater {
 public:
  // Only a reference is kept, so the vector must outlive this object.
  explicit RowInflater(const std::vector<ByteView>& chunks) : chunks_(chunks) {
    ready_ = inflateInit(&stream_) == Z_OK;
  }
  ~RowInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  // Fills `row` completely; false when the data is invalid or ends first. What follows the last
  // row is never read.
  bool next(std::span<std::uint8_t> row) {
    if (!ready_) return false;
    stream_.next_out = row.data();
    stream_.avail_out = static_cast<uInt>(row.size());
    // Chunk borders ignore row borders: a row may span several chunks, and input left over from
    // one call serves the next. An empty chunk is passed over.
    while (stream_.avail_out != 0) {
      if (stream_.avail_in == 0) {
        if (next_chunk_ == chunks_.size()) return false;
        const ByteView chunk = chunks_[next_chunk_++];
        stream_.next_in = const_cast<Bytef*>(chunk.data());
        stream_.avail_in = static_cast<uInt>(chunk.size());
        continue;
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      // The end of the stream is fine only if it came with the last byte this row needed.
      if (status == Z_STREAM_END) return stream_.avail_out == 0;
      // With input and room both there, Z_BUF_ERROR (no progress) is a stream that cannot go on.
      if (status != Z_OK) return false;
    }
    return true;
  }

 private:
  const std::vector<ByteView>& chunks_;
  std::size_t next_chunk_ = 0;
  z_stream stream_{};
  bool ready_ = false;
};

Stream image_stream(std::uint32_t width, std::uint32_t height, const char* colour_space, Bytes compressed) {
  Dictionary dictionary;
  dictionary.set("Type", Object(name("XObject")));
  dictionary.set("Subtype", Object(name("Image")));
  dictionary.set("Width", Object(static_cast<std::int64_t>(width)));
  dictionary.set("Height", Object(static_cast<std::int64_t>(height)));
  dictionary.set("ColorSpace", Object(name(colour_space)));
  dictionary.set("BitsPerComponent", Object(8));
  dictionary.set("Filter", Object(name("FlateDecode")));
  // Taken before the bytes are moved into the stream below.
  dictionary.set("Length", Object(static_cast<std::int64_t>(compressed.size())));
  return Stream{std::move(dictionary), std::move(compressed)};
}

}  // namespace

bool looks_like_png(ByteView file) {
  return file.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), file.begin());
}

std::expected<StampImage, std::string> png_stamp_image(ByteView file) {
  std::optional<Header> header;
  ByteView palette;
  ByteView transparency;
  std::vector<ByteView> compressed;  // the IDAT chunks' data, in order
  bool ended = false;
  for (std::size_t at = kSignature.size(); !ended;) {
    // Besides its data a chunk has 12 bytes: length, type and checksum, four each. This test also
    // keeps the subtraction in the next check from wrapping.
    if (at + 12 > file.size()) return damaged("fim inesperado do arquivo");
    const std::uint32_t length = big_endian32(file, at);
    if (length > file.size() - at - 12) return damaged("bloco além do fim do arquivo");
    const ByteView type = file.subspan(at + 4, 4);
    const ByteView data = file.subspan(at + 8, length);
    const std::uint32_t stored_crc = big_endian32(file, at + 8 + length);
    // The checksum covers the type and the data, but not the length.
    if (crc32(crc32(0, type.data(), 4), data.data(), static_cast<uInt>(data.size())) != stored_crc) {
      return damaged("soma de verificação errada");
    }
    const std::string name(type.begin(), type.end());
    // This also guarantees that `header` is set once the loop ends, so it is dereferenced below
    // without a test.
    if (!header && name != "IHDR") return damaged("o primeiro bloco não é IHDR");
    if (name == "IHDR") {
      if (header || length != 13) return damaged("IHDR inválido");
      header = Header{big_endian32(data, 0), big_endian32(data, 4), data[8], data[9], data[12]};
      if (data[10] != 0 || data[11] != 0 || header->interlace > 1) return damaged("IHDR inválido");
    } else if (name == "PLTE") {
      palette = data;
    } else if (name == "tRNS") {
      transparency = data;
    } else if (name == "IDAT") {
      compressed.push_back(data);
    } else if (name == "IEND") {
      ended = true;
    }
    at += 12 + static_cast<std::size_t>(length);
  }
  if (header->width == 0 || header->height == 0) return damaged("largura ou altura zero");
  if (!valid_depth(header->colour, header->depth)) return damaged("tipo de cor ou profundidade inválidos");
  if (header->interlace != 0) return std::unexpected("PNG entrelaçado (Adam7) não é aceito");
  // Comes before the row buffers are sized from the header's figures.
  if (auto refused = check_stamp_image_size(header->width, header->height); !refused) {
    return std::unexpected(refused.error());
  }
  const std::size_t width = header->width;
  const std::size_t height = header->height;
  const std::size_t channels = channels_of(header->colour);
  // Rounded up to whole bytes: ten 1-bit pixels take 17 / 8 = 2 bytes.
  const std::size_t row_bytes = (width * channels * header->depth + 7) / 8;
  // Filters work on bytes, so pixels smaller than a byte use a distance of 1; 16-bit RGBA uses 4 *
  // 16 / 8 = 8.
  const std::size_t pixel_bytes = std::max<std::size_t>(1, channels * header->depth / 8);
  // Three bytes per colour and at most 256 colours.
  if (header->colour == kPalette && (palette.empty() || palette.size() % 3 != 0 || palette.size() > 768)) {
    return damaged("paleta ausente ou inválida");
  }

  // Two rows as stored (filter byte first), the one being read and the one above it, and one row
  // of 8-bit output: a 16-bit picture is reduced row by row, never held whole.
  const bool colour = header->colour == kRgb || header->colour == kRgba || header->colour == kPalette;
  // A palette picture stores one channel but comes out as three.
  const std::size_t out_channels = colour ? 3 : 1;
  RowInflater rows(compressed);
  Bytes current(row_bytes + 1);
  Bytes above(row_bytes + 1);
  Bytes samples(width * out_channels);
  Bytes alpha(width);
  Deflater samples_out;
  Deflater alpha_out;
  bool translucent = false;
  for (std::size_t y = 0; y < height; ++y) {
    if (!rows.next(current)) return damaged("dados compactados inválidos ou curtos");
    std::uint8_t* row = current.data() + 1;
    if (!unfilter(current[0], row, y > 0 ? above.data() + 1 : nullptr, row_bytes, pixel_bytes)) {
      return damaged("filtro de linha desconhecido");
    }
    std::uint8_t* sample_out = samples.data();
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t a = 255;
      if (header->colour == kPalette) {
        const std::uint32_t index = sample(row, x, header->depth);
        // The depth may allow more indices than the palette has colours. With four colours (12
        // bytes), index 3 ends at byte 11 and passes; index 4 would need byte 14.
        if (3 * index + 2 >= palette.size()) return damaged("índice de cor fora da paleta");
        sample_out = std::copy_n(palette.begin() + 3 * index, 3, sample_out);
        // tRNS may be shorter than the palette; the remaining colours stay opaque.
        if (index < transparency.size()) a = transparency[index];
      } else {
        // For grey and RGB, tRNS names one transparent colour, two bytes per channel. All channels
        // must match as stored: after reduction to eight bits, 0x1234 and 0x1256 would look alike.
        bool keyed = transparency.size() >= 2 * out_channels;
        for (std::size_t c = 0; c < out_channels; ++c) {
          const std::uint32_t value = sample(row, x * channels + c, header->depth);
          if (keyed &&
              value != (static_cast<std::uint32_t>(transparency[2 * c]) << 8 | transparency[2 * c + 1]))
            keyed = false;
          *sample_out++ = to_eight_bits(value, header->depth);
        }
        // True only for the two types with an alpha channel, which takes precedence over a tRNS
        // colour.
        if (channels == out_channels + 1) {
          a = to_eight_bits(sample(row, x * channels + out_channels, header->depth), header->depth);
        } else if (keyed) {
          a = 0;
        }
      }
      if (a != 255) translucent = true;
      alpha[x] = a;
    }
    // Alpha is compressed from the first row on, since the first translucent pixel may appear as
    // late as the last one.
    if (!samples_out.add(samples) || !alpha_out.add(alpha))
      return std::unexpected("falha ao compactar a imagem");
    // The restored row becomes the next one's `above`; the older buffer is overwritten.
    std::swap(current, above);
  }

  auto compressed_samples = samples_out.finish();
  // An opaque picture gets an empty value here, so that nullopt means failure alone in the check
  // below.
  auto compressed_alpha = translucent ? alpha_out.finish() : std::optional<Bytes>(Bytes{});
  if (!compressed_samples || !compressed_alpha) return std::unexpected("falha ao compactar a imagem");
  StampImage image{header->width, header->height,
                   image_stream(header->width, header->height, colour ? "DeviceRGB" : "DeviceGray",
                                std::move(*compressed_samples)),
                   std::nullopt};
  if (translucent) {
    image.soft_mask = image_stream(header->width, header->height, "DeviceGray", std::move(*compressed_alpha));
  }
  return image;
}

}  // namespace veltrano::pades
