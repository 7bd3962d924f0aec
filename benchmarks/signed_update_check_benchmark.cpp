// The read-back of a signed document's update before it is answered: it reads the update alone,
// so its cost should stay the same at every document size.

#include <benchmark/benchmark.h>

#include <map>

#include "pades/pades_sign.h"
#include "pades/signed_update_check.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

void BM_SignedUpdateCheck(benchmark::State& state) {
  static std::map<std::pair<std::int64_t, bool>, std::pair<Bytes, SignedUpdateLayout>> cache;
  auto& slot = cache[{state.range(0), state.range(1) != 0}];
  if (slot.first.empty()) {
    auto prepared = prepare_signature(
        testing::generate_document(static_cast<std::size_t>(state.range(0)) << 20, state.range(1) != 0),
        134'418'582'000'000'000ULL);
    if (!prepared) {
      state.SkipWithError(prepared.error().message.c_str());
      return;
    }
    slot.second = prepared->layout;
    slot.first = *embed_signature(std::move(*prepared), Bytes(3000, 0x42));
  }
  for (auto _ : state) {
    auto contents = check_signed_update(slot.first, slot.second);
    if (!contents) state.SkipWithError(contents.error().message.c_str());
    benchmark::DoNotOptimize(contents);
  }
  state.counters["MB"] = static_cast<double>(slot.first.size()) / (1 << 20);
}
BENCHMARK(BM_SignedUpdateCheck)->ArgsProduct({{1, 20}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltrano::pades
