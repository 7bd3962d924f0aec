#include "pades/stream_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pades/stream_filters.h"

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

// A filter of the stream's chain and its parameters (none when it has none).
struct FilterStep {
  std::string name;
  const Dictionary* parameters = nullptr;
};

// The filters in the order they are applied. DecodeParms is an array with an element per filter
// (null for none), or, for a single filter, its dictionary.
ReadResult<std::vector<FilterStep>> filter_steps(const Dictionary& dictionary) {
  const Object* filter = dictionary.find("Filter");
  if (filter == nullptr) return std::vector<FilterStep>{};
  std::vector<const Object*> names;
  if (const auto* filters = filter->get_if<Array>()) {
    for (const Object& element : *filters) names.push_back(&element);
  } else {
    names.push_back(filter);
  }
  const Object* parameters = dictionary.find("DecodeParms");
  const Array* parameter_list = parameters != nullptr ? parameters->get_if<Array>() : nullptr;
  std::vector<FilterStep> steps;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto* filter_name = names[i]->get_if<Name>();
    if (filter_name == nullptr) return wrong_type("Name", *names[i]);
    FilterStep step{filter_name->bytes, nullptr};
    const Object* step_parameters = nullptr;
    if (parameter_list != nullptr) {
      if (i < parameter_list->size()) step_parameters = &(*parameter_list)[i];
    } else if (parameters != nullptr && names.size() == 1) {
      step_parameters = parameters;
    } else if (parameters != nullptr && !parameters->is<Dictionary>()) {
      return wrong_type("Dictionary", *parameters);
    } else if (parameters != nullptr) {
      return read_error("invalid stream: one DecodeParms dictionary for " + std::to_string(names.size()) +
                        " filters");
    }
    if (step_parameters != nullptr && !step_parameters->is<Null>()) {
      step.parameters = step_parameters->get_if<Dictionary>();
      if (step.parameters == nullptr) return wrong_type("Dictionary", *step_parameters);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// The widest predictor rows the parameters may describe: with these bounds a row's size in bytes
// (Columns x Colors x two bytes at 16 bits per component, plus the PNG filter byte) cannot
// overflow.
constexpr std::int64_t kMaxColumns = std::int64_t{1} << 24;
constexpr std::int64_t kMaxColors = 32;
static_assert(kMaxColumns * kMaxColors * 2 + 1 < std::int64_t{1} << 31);

// What a predictor works on, read from the parameters of a Flate or LZW filter.
struct PredictorLayout {
  std::int64_t predictor = 1;
  std::size_t row_bytes = 0;
  std::size_t pixel_bytes = 0;
};

// The predictor and its row and pixel sizes. Parameters that give rows or pixels of no bytes
// make the stream unreadable: the predictor walks the data row by row and pixel by pixel.
ReadResult<PredictorLayout> predictor_layout(const Dictionary* parameters, ObjectId id) {
  const auto predictor = integer_parameter(parameters, "Predictor", 1, 15);
  if (!predictor) return std::unexpected(predictor.error());
  if (*predictor == 1) return PredictorLayout{};
  if (*predictor != 2 && *predictor < 10) return not_implemented("predictor " + std::to_string(*predictor));
  const auto colors = integer_parameter(parameters, "Colors", 1, kMaxColors);
  const auto bits = integer_parameter(parameters, "BitsPerComponent", 8, 16);
  const auto columns = integer_parameter(parameters, "Columns", 1, kMaxColumns);
  if (!colors) return std::unexpected(colors.error());
  if (!bits) return std::unexpected(bits.error());
  if (!columns) return std::unexpected(columns.error());
  if (*colors == 0) return decompress_error(id, "predictor with Colors 0: pixels of no bytes");
  if (*columns == 0) return decompress_error(id, "predictor with Columns 0: rows of no bytes");
  if (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16) {
    return decompress_error(
        id, "predictor BitsPerComponent " + std::to_string(*bits) + " is not 1, 2, 4, 8 or 16");
  }
  if (*bits != 8) return not_implemented("predictor with " + std::to_string(*bits) + " bits per component");
  const auto pixel_bytes = static_cast<std::size_t>(*colors);
  return PredictorLayout{*predictor, static_cast<std::size_t>(*columns) * pixel_bytes, pixel_bytes};
}

// Reverses the predictor that the parameters of a Flate or LZW filter name, on its output.
ReadResult<Bytes> undo_predictor(Bytes data, const Dictionary* parameters, ObjectId id) {
  const auto layout = predictor_layout(parameters, id);
  if (!layout) return std::unexpected(layout.error());
  if (layout->predictor == 1) return data;
  auto unpredicted = layout->predictor == 2
                         ? undo_tiff_predictor(std::move(data), layout->row_bytes, layout->pixel_bytes)
                         : undo_png_predictor(data, layout->row_bytes, layout->pixel_bytes);
  if (!unpredicted) return decompress_error(id, unpredicted.error().text);
  return unpredicted;
}

// A filter's output, its failure named after the stream.
ReadResult<Bytes> named_failure(ReadResult<Bytes> output, ObjectId id) {
  if (!output) return decompress_error(id, output.error().text);
  return output;
}

// One filter of the chain on `input`, giving at most `max_size` bytes.
ReadResult<Bytes> apply_filter(const FilterStep& step, ByteView input, ObjectId id, std::size_t max_size) {
  const std::string& name = step.name;
  if (name == "FlateDecode" || name == "Fl") {
    auto output = named_failure(inflate(input, max_size), id);
    if (!output) return output;
    return undo_predictor(std::move(*output), step.parameters, id);
  }
  if (name == "LZWDecode" || name == "LZW") {
    const auto early_change = integer_parameter(step.parameters, "EarlyChange", 1, 1);
    if (!early_change) return std::unexpected(early_change.error());
    auto output = named_failure(lzw_decode(input, max_size, *early_change == 1), id);
    if (!output) return output;
    return undo_predictor(std::move(*output), step.parameters, id);
  }
  if (name == "ASCIIHexDecode" || name == "AHx") return named_failure(ascii_hex_decode(input, max_size), id);
  if (name == "ASCII85Decode" || name == "A85") return named_failure(ascii85_decode(input, max_size), id);
  if (name == "RunLengthDecode" || name == "RL") return named_failure(run_length_decode(input, max_size), id);
  return not_implemented("stream filter " + name);
}

}  // namespace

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
      return size_exceeded(max_size);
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
  if (columns == 0 || bytes_per_pixel == 0) return read_error("predictor rows or pixels of no bytes");
  const std::size_t row_size = columns + 1;
  if (data.size() % row_size != 0) {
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
  auto steps = filter_steps(dictionary);
  if (!steps) return std::unexpected(steps.error());
  if (steps->empty()) {
    if (content.size() > max_size) return decompress_error(id, "content exceeds the size limit");
    return content;
  }
  // Every filter of a chain decodes into its own buffer; together they stay within `max_size`.
  ByteView input = content;
  std::size_t left = max_size;
  for (const FilterStep& step : *steps) {
    auto output = apply_filter(step, input, id, left);
    if (!output) return std::unexpected(output.error());
    left -= output->size();
    decoded = std::move(*output);
    input = decoded;
  }
  return ByteView(decoded);
}

}  // namespace veltrano::pades
