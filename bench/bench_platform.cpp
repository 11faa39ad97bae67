// Platform costs paid once per published page: encoding the page to the site code page and
// writing it to disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/Codepage.h"
#include "platform/Files.h"

namespace {

using namespace tavro;

// An article page of about `bytes` bytes: markup, Chinese text, links, a few characters the
// code page lacks (the copyright sign, a bullet).
std::string MakePage(size_t bytes) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"gb2312\"><title>新闻中心 - 公司新闻</title>"
      "<link rel=\"stylesheet\" href=\"/css/site.css\"></head>\n<body><div id=\"main\">\n";
  int row = 0;
  while (page.size() < bytes) {
    page += "<p class=\"text\">今年上半年，公司在华东地区新开设了" + std::to_string(row) +
            "家门店，销售额同比增长百分之十二。董事会表示，下半年将继续扩大市场规模，"
            "并加强产品研发投入。</p>\n<li><a href=\"/html/news/2006/" +
            std::to_string(1000 + row) +
            ".htm\" target=\"_blank\">• 关于调整部分商品价格的通知（€5）</a> "
            "<span class=\"date\">2006-05-12</span></li>\n";
    ++row;
  }
  page += "</div><div id=\"foot\">© 2006 版权所有 All rights reserved.</div></body></html>\n";
  return page;
}

void BM_EncodePageGb2312(benchmark::State& state) {
  const std::string page = MakePage(8 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(Codepage::FromUtf8(page, "GB2312"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_EncodePageGb2312)->Unit(benchmark::kMicrosecond);

// A folder of its own under the temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tavro-bench-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// 1,000 pages of 8 KB into one folder; range(0) 0: a new folder each time, 1: pages replaced.
void BM_Write1000Files(benchmark::State& state) {
  const bool replace = state.range(0) == 1;
  const std::string page(8 * 1024, 'x');
  TempFolder root;
  if (root.Path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = root.Path() + "/html/news";
  auto writeAll = [&] {
    for (int i = 0; i < 1000; ++i)
      Files::WriteBytes(folder + "/" + std::to_string(i) + ".htm", page);
  };
  if (replace) writeAll();
  for (auto _ : state) {
    if (!replace) {
      state.PauseTiming();
      std::error_code ec;
      std::filesystem::remove_all(root.Path() + "/html", ec);
      state.ResumeTiming();
    }
    writeAll();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Write1000Files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
