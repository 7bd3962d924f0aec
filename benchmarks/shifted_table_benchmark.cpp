// Looking up every page of a document of 20,000 pages through its table, as placing a stamp
// does, when the table's entries all lie where entries of one length put them and when those
// between one entry a byte long and one a byte short lie a byte off. The shifted run is read
// once, so both cost about the same.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "pades/page_tree.h"
#include "pades/pdf_reader.h"
#include "support/pdf_builder.h"

namespace {

using veltrano::Bytes;
using namespace veltrano::pades;

const std::shared_ptr<const Bytes>& document(std::int64_t pages, bool shifted) {
  static std::map<std::pair<std::int64_t, bool>, std::shared_ptr<const Bytes>> cache;
  auto& slot = cache[{pages, shifted}];
  if (!slot) slot.reset(new Bytes(testing::shifted_table_document(static_cast<std::size_t>(pages), shifted)));
  return slot;
}

// Opens the document and reads every page it has.
void BM_OpenAndReadEveryPage(benchmark::State& state) {
  const std::shared_ptr<const Bytes>& bytes = document(state.range(0), state.range(1) != 0);
  for (auto _ : state) {
    auto opened = Document::read(bytes);
    if (!opened) {
      state.SkipWithError(opened.error().text.c_str());
      return;
    }
    auto catalog = opened->get_object({1, 0});
    if (!catalog || !catalog->is<Dictionary>()) {
      state.SkipWithError("no catalog");
      return;
    }
    std::int64_t pages = 0;
    walk_pages(*opened, *catalog->get_if<Dictionary>(), [&](ObjectId page) {
      auto object = opened->get_object(page);
      benchmark::DoNotOptimize(object);
      pages += object.has_value() ? 1 : 0;
      return true;
    });
    if (pages != state.range(0)) {
      state.SkipWithError("a page could not be read");
      return;
    }
  }
  state.counters["MB"] = static_cast<double>(bytes->size()) / (1 << 20);
}
BENCHMARK(BM_OpenAndReadEveryPage)
    ->ArgNames({"pages", "shifted"})
    ->ArgsProduct({{2'000, 20'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
