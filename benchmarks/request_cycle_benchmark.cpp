// The signPdf request cycle in-process, stage by stage, against the work nobody can avoid on
// the same bytes in the same run: Base64-decoding the request's document, one SHA-256 over it
// and Base64-encoding the result. Documents of 100 kB to 400 MB with many pages and images, for
// both cross-reference kinds; the key operation is the OpenSSL test key's, measured apart.
//
// The whole cycle with the signed document in the answer runs at 100 kB only: from 1 MB up that
// answer passes the browser's 1 MiB limit and the host refuses it. There the cycle is the one
// with update_only (1, 10 and 40 MB, the sizes a browser's request can carry), measured against
// its own floor: the answer holds no copy of the document, so the floor is the Base64 decode and
// one SHA-256.
//
// Each size is generated once and dropped before the next, so that a 400 MB run holds one
// document. Names are Stage/size/kind, e.g. "Baseline/100MB/table".

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_document.h"
#include "certsource/windows/key_signing.h"
#include "certsource/windows/windows_certificate_source.h"
#include "host/host.h"
#include "memory_console.h"
#include "openssl_signer.h"
#include "pades/incremental_update.h"
#include "pades/pades_sign.h"
#include "pades/signature_field.h"
#include "platform/sha256.h"
#include "protocol/base64.h"
#include "protocol/framing.h"
#include "protocol/json_value.h"
#include "protocol/request_decoder.h"
#include "software_signing.h"

namespace {

using namespace veltrano;

constexpr platform::FileTime kSigningTime = 133855572300000000ULL;  // 2025-03-04T10:20:30Z

// The bytes of one size and kind, and what each stage starts from.
struct Sample {
  std::size_t size = 0;
  bool stream = false;
  Bytes document;
  std::string base64;
  Bytes frame;
  Bytes update_only_frame;
  pades::PreparedSignature prepared;  // the document with its update and byte range, digested
  Bytes signed_output;    // the whole signed document
  json::Value response;   // the success response of a signPdf
};

std::unique_ptr<Sample> current;

const Sample& sample(std::size_t size, bool stream) {
  if (current && current->size == size && current->stream == stream) return *current;
  current.reset();  // one document at a time
  auto made = std::make_unique<Sample>();
  made->size = size;
  made->stream = stream;
  made->document = bench::generate_bench_document(size, stream);
  made->base64 = base64_encode(made->document);
  made->frame = bench::sign_pdf_frame(made->document, bench::signer_thumbprint());
  made->update_only_frame = bench::sign_pdf_frame(made->document, bench::signer_thumbprint(), true);
  if (auto prepared = pades::prepare_signature(made->document, kSigningTime))
    made->prepared = std::move(*prepared);
  bench::MemoryConsole unused({});
  bench::SoftwareSigning signing(unused);
  platform::Platform platform = signing.platform();
  const Bytes der = openssl_signer::signer_certificate_der();
  const auto cms =
      sign::create_cms_signature(der, made->prepared.digest, [&](const sign::Digest& attributes_digest) {
        return certsource::sign_attributes_digest(platform, signing.certificate(), attributes_digest);
      });
  if (cms) {
    if (auto signed_output = pades::embed_signature(made->prepared, *cms))
      made->signed_output = std::move(*signed_output);
  }
  made->response = json::Value::object()
                       .set("id", "bench")
                       .set("ok", true)
                       .set("signed_pdf_base64", base64_encode(made->signed_output))
                       .set("signature_info", json::Value::object().set("hash_algorithm", "SHA-256"));
  current = std::move(made);
  return *current;
}

void count_bytes(benchmark::State& state, const Sample& s) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size));
  state.counters["doc_MB"] = static_cast<double>(s.document.size()) / 1e6;
}

std::optional<MessageBody> body_of(const Sample& s) {
  bench::MemoryConsole console(s.frame);
  auto body = read_message(console);
  if (!body) return std::nullopt;
  return std::move(*body);
}

// ----- the floor ---------------------------------------------------------------------------------

void Baseline(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    auto document = base64_decode(s.base64);
    benchmark::DoNotOptimize(platform::Sha256::digest(*document));
    std::string text = base64_encode(*document);
    benchmark::DoNotOptimize(text.data());
  }
  count_bytes(state, s);
}

// ----- the whole cycle ---------------------------------------------------------------------------

// run_host over a frame: read, decode, sign with the software key, encode, write. Returns the
// answer's size in bytes, frame prefix included.
std::size_t run_cycles(benchmark::State& state, const Bytes& frame) {
  std::size_t answer = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto console = std::make_unique<bench::MemoryConsole>(frame);
    auto signing = std::make_unique<bench::SoftwareSigning>(*console);
    platform::Platform platform = signing->platform();
    certsource::WindowsCertificateSource certificates(platform);
    state.ResumeTiming();
    run_host(platform, certificates);
    state.PauseTiming();
    if (console->head().find("\"ok\":true") == std::string::npos) {
      state.SkipWithError(("the host did not sign: " + console->head()).c_str());
      break;
    }
    answer = console->written();
    signing.reset();
    console.reset();
    state.ResumeTiming();
  }
  return answer;
}

void SignPdfCycle(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  run_cycles(state, s.frame);
  count_bytes(state, s);
}

// ----- update_only -------------------------------------------------------------------------------

// The floor of an update_only cycle: the document's Base64 decoded and hashed once.
void UpdateOnlyBaseline(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    auto document = base64_decode(s.base64);
    benchmark::DoNotOptimize(platform::Sha256::digest(*document));
  }
  count_bytes(state, s);
}

void UpdateOnlyCycle(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  state.counters["answer_kB"] = static_cast<double>(run_cycles(state, s.update_only_frame)) / 1e3;
  count_bytes(state, s);
}

// ----- stages ------------------------------------------------------------------------------------

void FrameRead(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    bench::MemoryConsole console(s.frame);
    auto body = read_message(console);
    benchmark::DoNotOptimize(body);
  }
  count_bytes(state, s);
}

void JsonDecode(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    state.PauseTiming();
    auto body = body_of(s);
    state.ResumeTiming();
    auto request = decode_request(std::move(*body));
    benchmark::DoNotOptimize(request);
    state.PauseTiming();
    request = std::unexpected(std::string());  // the frame's release belongs to the next stage
    state.ResumeTiming();
  }
  count_bytes(state, s);
}

void Base64Decode(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    auto document = base64_decode(s.base64);
    benchmark::DoNotOptimize(document);
  }
  count_bytes(state, s);
}

// Reading the cross-reference data, catalog and first page, and building the update's objects.
void PdfReadAndPrepare(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    state.PauseTiming();
    Bytes copy = s.document;  // the operation takes the bytes over
    state.ResumeTiming();
    auto update = pades::prepare_signature_field(std::move(copy), kSigningTime);
    if (!update) state.SkipWithError(update.error().message.c_str());
    benchmark::DoNotOptimize(update);
    state.PauseTiming();
    update = std::unexpected(HostError{});
    state.ResumeTiming();
  }
  count_bytes(state, s);
}

// The update appended to the document, in place as pades_sign does it (the document decoded
// with spare room after it).
void UpdateWrite(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    state.PauseTiming();
    Bytes roomy;
    roomy.reserve(s.document.size() + pades::kSpareCapacityForSigning);
    roomy.assign(s.document.begin(), s.document.end());
    auto update = pades::prepare_signature_field(std::move(roomy), kSigningTime);
    if (!update) {
      state.SkipWithError(update.error().message.c_str());
      break;
    }
    state.ResumeTiming();
    auto output = pades::write_incremental_update(std::move(*update));
    benchmark::DoNotOptimize(output);
  }
  count_bytes(state, s);
}

// The embedding of a stand-in CMS into the prepared document (the byte range and its SHA-256 are
// prepare_signature's now).
void Digest(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  const Bytes stand_in(3000, 0x42);
  for (auto _ : state) {
    state.PauseTiming();
    pades::PreparedSignature copy = s.prepared;
    state.ResumeTiming();
    auto embedded = pades::embed_signature(std::move(copy), stand_in);
    if (!embedded) state.SkipWithError(embedded.error().message.c_str());
    benchmark::DoNotOptimize(embedded);
  }
  count_bytes(state, s);
}

// The CMS SignedData with the software key, including the key operation; the same at every size.
void Cms(benchmark::State& state) {
  bench::MemoryConsole unused({});
  bench::SoftwareSigning signing(unused);
  platform::Platform platform = signing.platform();
  const Bytes der = openssl_signer::signer_certificate_der();
  const sign::Digest digest{};
  for (auto _ : state) {
    auto cms = sign::create_cms_signature(der, digest, [&](const sign::Digest& attributes_digest) {
      return certsource::sign_attributes_digest(platform, signing.certificate(), attributes_digest);
    });
    if (!cms) state.SkipWithError(cms.error().message.c_str());
    benchmark::DoNotOptimize(cms);
  }
}

// The key operation alone (the test key read once, as a key provider holds it): what the
// 100 kB cycle is measured beyond.
void KeyOperation(benchmark::State& state) {
  const std::array<std::uint8_t, 32> digest{};
  for (auto _ : state) {
    auto signature = openssl_signer::rsa_sign_sha256_digest(digest);
    benchmark::DoNotOptimize(signature);
  }
}

void Base64Encode(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    std::string text = base64_encode(s.signed_output);
    benchmark::DoNotOptimize(text.data());
  }
  count_bytes(state, s);
}

// The response measured and written as one frame.
void JsonWrite(benchmark::State& state, std::size_t size, bool stream) {
  const Sample& s = sample(size, stream);
  for (auto _ : state) {
    state.PauseTiming();
    json::Value response = s.response;  // the host hands its response over
    state.ResumeTiming();
    bench::MemoryConsole console({});
    benchmark::DoNotOptimize(write_message(console, MeasuredResponse(std::move(response))));
  }
  count_bytes(state, s);
}

struct Size {
  std::size_t bytes;
  const char* name;
};

void register_all() {
  benchmark::RegisterBenchmark("KeyOperation", KeyOperation)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cms", Cms)->Unit(benchmark::kMillisecond);
  const Size sizes[] = {{100'000, "100kB"},
                        {1'000'000, "1MB"},
                        {10'000'000, "10MB"},
                        {100'000'000, "100MB"},
                        {400'000'000, "400MB"}};
  using Stage = void (*)(benchmark::State&, std::size_t, bool);
  const std::pair<const char*, Stage> stages[] = {
      {"Baseline", Baseline},         {"SignPdfCycle", SignPdfCycle},
      {"FrameRead", FrameRead},       {"JsonDecode", JsonDecode},
      {"Base64Decode", Base64Decode}, {"PdfReadAndPrepare", PdfReadAndPrepare},
      {"UpdateWrite", UpdateWrite},   {"Digest", Digest},
      {"Base64Encode", Base64Encode}, {"JsonWrite", JsonWrite},
  };
  for (const Size& size : sizes) {
    for (const bool stream : {false, true}) {
      for (const auto& [name, stage] : stages) {
        const std::string full = std::string(name) + "/" + size.name + "/" + (stream ? "stream" : "table");
        // The whole answer passes the browser's 1 MiB limit from 1 MB up: the host refuses it
        // there, and update_only is the cycle (below).
        if (stage == SignPdfCycle && size.bytes >= 1'000'000) continue;
        auto* b = benchmark::RegisterBenchmark(full.c_str(), stage, size.bytes, stream);
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        // Large documents: one iteration per repetition keeps a 400 MB run to minutes. The
        // preparation and the update take well under a millisecond but copy the document
        // outside the timing first: a fixed count keeps those copies from running for minutes.
        const bool copies_untimed = stage == PdfReadAndPrepare || stage == UpdateWrite;
        if (size.bytes >= 100'000'000) {
          b->Iterations(1);
        } else if (copies_untimed) {
          b->Iterations(200);
        }
      }
    }
  }

  // update_only, at the sizes a browser's 64 MiB request can carry.
  const Size update_only_sizes[] = {{1'000'000, "1MB"}, {10'000'000, "10MB"}, {40'000'000, "40MB"}};
  for (const Size& size : update_only_sizes) {
    const std::pair<const char*, Stage> update_only_stages[] = {{"UpdateOnlyBaseline", UpdateOnlyBaseline},
                                                                {"UpdateOnlyCycle", UpdateOnlyCycle}};
    for (const auto& [name, stage] : update_only_stages) {
      const std::string full = std::string(name) + "/" + size.name + "/table";
      benchmark::RegisterBenchmark(full.c_str(), stage, size.bytes, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
