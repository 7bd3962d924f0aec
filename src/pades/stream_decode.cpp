#include "pades/stream_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace veltrano::pades {

namespace {

std::string id_text(ObjectId id) { return std::to_string(id.number) + " " + std::to_string(id.generation); }

std::unexpected<ReadError> decompress_error(ObjectId id, std::string_view detail) {
  return read_error("couldn't decompress stream " + id_text(id) + ": " + std::string(detail));
}

std::unexpected<ReadError> not_implemented(std::string_view what) {
  return read_error("feature not implemented: " + std::string(what));
}

// Reads a small non-negative integer parameter with a default.
ReadResult<std::int64_t> integer_parameter(const Dictionary* parameters, std::string_view key,
                                           std::int64_t fallback, std::int64_t maximum) {
  if (parameters == nullptr) return fallback;
  const Object* value = parameters->find(key);
  if (value == nullptr) return fallback;
  const auto* integer = value->get_if<std::int64_t>();
  if (integer == nullptr) return wrong_type("Integer", *value);
  if (*integer < 0 || *integer > maximum) {
    return read_error("numberic type cast failed: " + std::string(key) + " " + std::to_string(*integer));
  }
  return *integer;
}

std::uint8_t paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int distance_left = std::abs(estimate - left);
  const int distance_up = std::abs(estimate - up);
  const int distance_up_left = std::abs(estimate - up_left);
  if (distance_left <= distance_up && distance_left <= distance_up_left)
    return static_cast<std::uint8_t>(left);
  if (distance_up <= distance_up_left) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(up_left);
}

}  // namespace

std::size_t decoded_size_budget(std::size_t input_size) {
  constexpr std::size_t kBase = std::size_t{1} << 20;
  constexpr std::size_t kFactor = 64;
  if (input_size > (SIZE_MAX - kBase) / kFactor) return SIZE_MAX;
  return kBase + kFactor * input_size;
}

ReadResult<Bytes> inflate(ByteView compressed, std::size_t max_size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return read_error("zlib initialisation failed");
  Bytes output;
  std::uint8_t chunk[16384];
  std::size_t remaining = compressed.size();
  const std::uint8_t* next = compressed.data();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && remaining > 0) {
      const std::size_t feed = std::min<std::size_t>(remaining, 1u << 30);
      stream.next_in = const_cast<Bytef*>(next);
      stream.avail_in = static_cast<uInt>(feed);
      next += feed;
      remaining -= feed;
    }
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = ::inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      std::string detail = stream.msg != nullptr ? stream.msg : "invalid compressed data";
      inflateEnd(&stream);
      return read_error(detail);
    }
    if (output.size() + produced > max_size) {
      inflateEnd(&stream);
      return read_error("decompressed size exceeds " + std::to_string(max_size) + " bytes");
    }
    output.insert(output.end(), chunk, chunk + produced);
    if (status == Z_BUF_ERROR || (produced == 0 && stream.avail_in == 0 && remaining == 0)) {
      // Input ended before the end of the zlib stream.
      if (stream.avail_in == 0 && remaining == 0) break;
      inflateEnd(&stream);
      return read_error("invalid compressed data");
    }
  }
  inflateEnd(&stream);
  if (output.empty() && status != Z_STREAM_END) return read_error("truncated compressed data");
  return output;
}

ReadResult<Bytes> undo_png_predictor(ByteView data, std::size_t columns, std::size_t bytes_per_pixel) {
  const std::size_t row_size = columns + 1;
  if (columns == 0 || data.size() % row_size != 0) {
    return read_error("predictor data is not a whole number of rows");
  }
  // The row buffers are as long as a row, which only the data's own length bounds: with no rows
  // there is nothing to allocate them for.
  if (data.empty()) return Bytes{};
  Bytes output;
  output.reserve(data.size() / row_size * columns);
  Bytes previous(columns, 0);
  Bytes row(columns, 0);
  for (std::size_t offset = 0; offset < data.size(); offset += row_size) {
    const std::uint8_t filter = data[offset];
    const std::uint8_t* raw = data.data() + offset + 1;
    for (std::size_t i = 0; i < columns; ++i) {
      const int left = i >= bytes_per_pixel ? row[i - bytes_per_pixel] : 0;
      const int up = previous[i];
      const int up_left = i >= bytes_per_pixel ? previous[i - bytes_per_pixel] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up;
          break;
        case 3:
          predicted = (left + up) / 2;
          break;
        case 4:
          predicted = paeth(left, up, up_left);
          break;
        default:
          return read_error("unknown PNG filter type " + std::to_string(filter));
      }
      row[i] = static_cast<std::uint8_t>(raw[i] + predicted);
    }
    output.insert(output.end(), row.begin(), row.end());
    std::swap(previous, row);
  }
  return output;
}

ReadResult<Bytes> decode_stream(const Stream& stream, ObjectId id, std::size_t max_size) {
  Bytes decoded;
  auto content = decode_stream_content(stream.dictionary, stream.content, id, max_size, decoded);
  if (!content) return std::unexpected(content.error());
  // Decoded content that is empty is the same as an empty view.
  if (decoded.empty()) return Bytes(content->begin(), content->end());
  return decoded;
}

ReadResult<ByteView> decode_stream_content(const Dictionary& dictionary, ByteView content, ObjectId id,
                                           std::size_t max_size, Bytes& decoded) {
  const Object* filter = dictionary.find("Filter");
  const Object* parameters_object = dictionary.find("DecodeParms");
  if (filter == nullptr) {
    if (content.size() > max_size) return decompress_error(id, "content exceeds the size limit");
    return content;
  }
  // A one-element filter array is the same as the name alone.
  if (const auto* filters = filter->get_if<Array>()) {
    if (filters->empty()) return content;
    if (filters->size() != 1) return not_implemented("stream filter chains");
    filter = &filters->front();
    if (parameters_object != nullptr) {
      if (const auto* parameter_list = parameters_object->get_if<Array>()) {
        parameters_object = parameter_list->empty() ? nullptr : &parameter_list->front();
      }
    }
  }
  const auto* filter_name = filter->get_if<Name>();
  if (filter_name == nullptr) return wrong_type("Name", *filter);
  if (filter_name->bytes != "FlateDecode" && filter_name->bytes != "Fl") {
    return not_implemented("stream filter " + filter_name->bytes);
  }
  const Dictionary* parameters = nullptr;
  if (parameters_object != nullptr && !parameters_object->is<Null>()) {
    parameters = parameters_object->get_if<Dictionary>();
    if (parameters == nullptr) return wrong_type("Dictionary", *parameters_object);
  }

  auto inflated = inflate(content, max_size);
  if (!inflated) return decompress_error(id, inflated.error().text);

  const auto predictor = integer_parameter(parameters, "Predictor", 1, 15);
  if (!predictor) return std::unexpected(predictor.error());
  if (*predictor == 1) {
    decoded = std::move(*inflated);
    return ByteView(decoded);
  }
  if (*predictor < 10) return not_implemented("predictor " + std::to_string(*predictor));
  const auto colors = integer_parameter(parameters, "Colors", 1, 32);
  const auto bits = integer_parameter(parameters, "BitsPerComponent", 8, 16);
  const auto columns = integer_parameter(parameters, "Columns", 1, 1 << 24);
  if (!colors) return std::unexpected(colors.error());
  if (!bits) return std::unexpected(bits.error());
  if (!columns) return std::unexpected(columns.error());
  if (*bits != 8) return not_implemented("predictor with " + std::to_string(*bits) + " bits per component");
  const auto bytes_per_pixel = static_cast<std::size_t>(std::max<std::int64_t>(1, *colors));
  const auto row_bytes = static_cast<std::size_t>(*columns) * bytes_per_pixel;
  auto unpredicted = undo_png_predictor(*inflated, row_bytes, bytes_per_pixel);
  if (!unpredicted) return decompress_error(id, unpredicted.error().text);
  decoded = std::move(*unpredicted);
  return ByteView(decoded);
}

}  // namespace veltrano::pades
