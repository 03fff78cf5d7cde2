// Seconds per megabyte of detect() on each long-text shape (a quoted cell of
// a whole paragraph, dotted runs, runs of addresses, wide rows, ...) against
// ordinary prose of the same length; no shape may cost more than ten times
// the prose. Each shape is one megabyte, generated once; the name list
// ("Smith, John, ...") and the one-line payroll table (a name every few dozen
// characters of a single line) are read at ten megabytes too, to show they
// stay linear: a pass that seeks each name's line ends costs the square there.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "detect/detect.h"
#include "tests/detect/long_shapes.h"

namespace {

constexpr size_t MEGABYTE = 1'000'000;

void detect_shape(benchmark::State& state, const tw::long_shapes::Shape& shape, size_t megabytes) {
  const std::u32string text = shape.make(megabytes * MEGABYTE);
  for (auto _ : state) benchmark::DoNotOptimize(tw::detect(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["s_per_MB"] =
      benchmark::Counter(static_cast<double>(state.iterations() * megabytes),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& shape : tw::long_shapes::shapes())
    for (size_t megabytes : {1, 10}) {
      const std::string_view shape_name = shape.name;
      if (megabytes > 1 && shape_name != "name_list" && shape_name != "payroll_row_with_ids") continue;
      std::string name = std::string("BM_LongText/") + shape.name + (megabytes > 1 ? "/10MB" : "");
      benchmark::RegisterBenchmark(name.c_str(), detect_shape, shape, megabytes)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  benchmark::Initialize(&argc, argv);
  tw::detect(U"Models load on first use: Ann Lee, ann@example.org.");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
