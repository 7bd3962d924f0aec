// Time per stage of signing generated documents of 1, 10 and 100 MB with many pages, for both
// cross-reference kinds, against the floor of one copy plus one SHA-256 of the same bytes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "pades/incremental_update.h"
#include "pades/pades_sign.h"
#include "pades/pdf_reader.h"
#include "pades/signature_field.h"
#include "platform/sha256.h"
#include "support/pdf_builder.h"

namespace {

using veltrano::Bytes;
using veltrano::ByteView;
using veltrano::Result;
using namespace veltrano::pades;

// 2026-12-16T01:30:00Z; the signing time has no part in what is measured.
constexpr platform::FileTime kSigningTime = 134'418'582'000'000'000ULL;

const Bytes& document(std::int64_t megabytes, bool stream) {
  static std::map<std::pair<std::int64_t, bool>, Bytes> cache;
  auto& slot = cache[{megabytes, stream}];
  if (slot.empty()) slot = testing::generate_document(static_cast<std::size_t>(megabytes) << 20, stream);
  return slot;
}

const CmsSigner kStandInSigner = [](ByteView, const DocumentDigest&) -> Result<Bytes> {
  return Bytes(3000, 0x42);
};

void set_counters(benchmark::State& state, const Bytes& input) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["MB"] = static_cast<double>(input.size()) / (1 << 20);
}

// The floor: the input copied once and hashed once.
void BM_CopyAndSha256(benchmark::State& state) {
  const Bytes& input = document(state.range(0), state.range(1) != 0);
  for (auto _ : state) {
    Bytes copy(input.begin(), input.end());
    benchmark::DoNotOptimize(platform::Sha256::digest(copy));
  }
  set_counters(state, input);
}

// One copy alone: what the writer costs beyond its update is flat.
void BM_Copy(benchmark::State& state) {
  const Bytes& input = document(state.range(0), state.range(1) != 0);
  for (auto _ : state) {
    Bytes copy;
    copy.reserve(input.size() + 40000);
    copy.insert(copy.end(), input.begin(), input.end());
    benchmark::DoNotOptimize(copy);
  }
  set_counters(state, input);
}

// Opening the document: header, "startxref" and the cross-reference data (no object yet).
void BM_ReadCrossReference(benchmark::State& state) {
  const auto input = std::shared_ptr<const Bytes>(new Bytes(document(state.range(0), state.range(1) != 0)));
  for (auto _ : state) {
    auto read = Document::read(input);
    benchmark::DoNotOptimize(read);
  }
  set_counters(state, *input);
}

// Reading the cross-reference data, catalog and first page, and building the five objects, for
// a document that stays in memory from one run to the next: the cost that must not grow with
// the number of pages and objects.
void BM_PrepareSignatureField(benchmark::State& state) {
  const auto input = std::shared_ptr<Bytes>(new Bytes(document(state.range(0), state.range(1) != 0)));
  for (auto _ : state) {
    auto update = prepare_signature_field(input, kSigningTime);
    if (!update) state.SkipWithError(update.error().message.c_str());
    benchmark::DoNotOptimize(update);
  }
  set_counters(state, *input);
  if (auto read = Document::read(input)) state.counters["objects"] = read->highest_object_number();
}

// Copying the input into the output and writing the update after it.
void BM_WriteIncrementalUpdate(benchmark::State& state) {
  const Bytes& input = document(state.range(0), state.range(1) != 0);
  auto update = prepare_signature_field(input, kSigningTime);
  if (!update) {
    state.SkipWithError(update.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto output = write_incremental_update(*update);
    benchmark::DoNotOptimize(output);
  }
  set_counters(state, input);
}

// The update written, its byte range filled in and one SHA-256 pass over the two ranges, then the
// embedding, in place.
void BM_EmbedSignature(benchmark::State& state) {
  const Bytes& input = document(state.range(0), state.range(1) != 0);
  const Bytes cms(3000, 0x42);
  for (auto _ : state) {
    state.PauseTiming();
    Bytes copy = input;
    state.ResumeTiming();
    auto prepared = prepare_signature(std::move(copy), kSigningTime);
    if (!prepared) {
      state.SkipWithError(prepared.error().message.c_str());
      break;
    }
    auto signed_output = embed_signature(std::move(*prepared), cms);
    benchmark::DoNotOptimize(signed_output);
  }
  set_counters(state, input);
}

void BM_PadesSign(benchmark::State& state) {
  const Bytes& input = document(state.range(0), state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    Bytes copy = input;
    state.ResumeTiming();
    auto signed_output = pades_sign(std::move(copy), kSigningTime, {}, kStandInSigner);
    if (!signed_output) state.SkipWithError(signed_output.error().message.c_str());
    benchmark::DoNotOptimize(signed_output);
  }
  set_counters(state, input);
}

// A PNG of `side` x `side` RGB noise, which does not compress: about 3 * side * side bytes.
Bytes noise_png(std::uint32_t side) {
  Bytes raw;
  std::mt19937 random(7);
  for (std::uint32_t y = 0; y < side; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < 3 * side; ++x) raw.push_back(static_cast<std::uint8_t>(random()));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes compressed(size);
  compress(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  compressed.resize(size);
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto put32 = [&out](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto chunk = [&](const char* type, const Bytes& data) {
    put32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  Bytes header;
  std::swap(out, header);
  put32(side);
  put32(side);
  out.insert(out.end(), {8, 2, 0, 0, 0});
  std::swap(out, header);
  chunk("IHDR", header);
  chunk("IDAT", compressed);
  chunk("IEND", {});
  return out;
}

// Signing with a visible signature on the last page: 0 none (as BM_PadesSign), 1 the default
// text, 2 the text beside a PNG of about 200 kB.
void BM_PadesSignStamp(benchmark::State& state) {
  const Bytes& input = document(state.range(0), false);
  veltrano::Appearance appearance;
  appearance.text = "Assinado digitalmente por\nFulano de Tal\nData: 16/12/2026 11:24:40 -03:00";
  if (state.range(1) == 2) appearance.image = noise_png(258);
  for (auto _ : state) {
    state.PauseTiming();
    Bytes copy = input;
    state.ResumeTiming();
    auto signed_output = pades_sign(std::move(copy), kSigningTime, {}, kStandInSigner, {},
                                    state.range(1) == 0 ? nullptr : &appearance);
    if (!signed_output) state.SkipWithError(signed_output.error().message.c_str());
    benchmark::DoNotOptimize(signed_output);
  }
  set_counters(state, input);
  state.counters["picture_kB"] = static_cast<double>(appearance.image.size()) / 1000;
}

// A first page with a great many keys: reading a dictionary stays linear in its entries.
void BM_PrepareManyKeyPage(benchmark::State& state) {
  std::string page = "<</Type/Page";
  for (std::int64_t key = 0; key < state.range(0); ++key) page += "/K" + std::to_string(key) + " 1";
  page += ">>";
  testing::PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, page);
  const Bytes input = builder.finish_with_table("<</Size 4/Root 1 0 R>>");
  for (auto _ : state) {
    auto update = prepare_signature_field(input, kSigningTime);
    if (!update) state.SkipWithError(update.error().message.c_str());
    benchmark::DoNotOptimize(update);
  }
}

void sizes_and_kinds(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"MB", "xref_stream"});
  for (const std::int64_t stream : {0, 1}) {
    for (const std::int64_t megabytes : {1, 10, 100}) benchmark->Args({megabytes, stream});
  }
  benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CopyAndSha256)->Apply(sizes_and_kinds);
BENCHMARK(BM_Copy)->Apply(sizes_and_kinds);
BENCHMARK(BM_ReadCrossReference)->Apply(sizes_and_kinds);
BENCHMARK(BM_PrepareSignatureField)->Apply(sizes_and_kinds)->Args({400, 0})->Args({400, 1});
BENCHMARK(BM_WriteIncrementalUpdate)->Apply(sizes_and_kinds);
BENCHMARK(BM_EmbedSignature)->Apply(sizes_and_kinds);
BENCHMARK(BM_PadesSign)->Apply(sizes_and_kinds);
BENCHMARK(BM_PadesSignStamp)
    ->ArgNames({"MB", "stamp"})
    ->ArgsProduct({{1, 10}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareManyKeyPage)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
