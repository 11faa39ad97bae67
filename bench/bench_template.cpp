// Template scanning and tag replacement on large pages.

#include <benchmark/benchmark.h>

#include <string>

#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"

namespace {

using namespace tavro;

// A page of about `bytes` bytes: table rows with field tags, a block tag every 50 rows.
std::string MakePage(size_t bytes) {
  std::string page;
  int row = 0;
  // Rows are appended until the page reaches `bytes`, so the result can overshoot by one row, plus
  // a block on every 50th row. Field names repeat in a cycle of 200 (f0 to f199).
  while (page.size() < bytes) {
    page += "<tr><td><!--tavro:ContentField FieldName='f" + std::to_string(row % 200) +
            "' Length='20'/--></td><td>some text of the page</td></tr>\n";
    // On every 50th row a TopList block is added, holding a ContentField tag with no attributes.
    if (++row % 50 == 0) {
      page +=
          "<!--tavro:TopList Number='5'--><li><!--tavro:ContentField/--></li>"
          "<!--/tavro:TopList-->\n";
    }
  }
  return page;
}

void BM_FindTags(benchmark::State& state) {
  const std::string page = MakePage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TemplateCommon::FindTags(page));
  // Throughput is counted in page bytes for each iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_FindTags)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_ReplaceIndexed(benchmark::State& state) {
  const std::string page = MakePage(static_cast<size_t>(state.range(0)));
  // The tags are found and the replacer is built once, outside the loop, so only Replace is timed.
  const TagReplacer replacer(page, TemplateCommon::FindTags(page));
  for (auto _ : state) {
    // Each tag is replaced by the text of its index, for example tag 3 by "3".
    benchmark::DoNotOptimize(replacer.Replace([](size_t i) { return std::to_string(i); }));
  }
  state.counters["tags"] = static_cast<double>(replacer.Tags().size());
}
BENCHMARK(BM_ReplaceIndexed)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_ReplaceNaive(benchmark::State& state) {
  const std::string page = MakePage(static_cast<size_t>(state.range(0)));
  const std::vector<std::string> tags = TemplateCommon::FindTags(page);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        TagReplacer::ReplaceNaive(page, tags, [](size_t i) { return std::to_string(i); }));
  }
  state.counters["tags"] = static_cast<double>(tags.size());
}
// Only the 1 MB size is registered for the naive path.
BENCHMARK(BM_ReplaceNaive)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
