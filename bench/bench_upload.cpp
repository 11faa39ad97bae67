// The upload receiver with a 5 MB picture: the body parsed and the file stored alone, and with
// a thumbnail and a text watermark. The peak memory of the process is reported as a counter.

#include <benchmark/benchmark.h>
#include <gd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "host/InProcessHost.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SiteInit.h"

namespace {

namespace fs = std::filesystem;
using namespace tavro;

constexpr const char* kBoundary = "----TavroBenchBoundary";

// A photograph-like JPEG of about 5 MB: smooth colour with grain, which compresses little.
std::string FiveMegabytePicture() {
  // A 2000 by 1500 true-colour image; seed 42 makes the grain, and so the JPEG, the same on every
  // run.
  const int width = 2000, height = 1500;
  gdImagePtr im = gdImageCreateTrueColor(width, height);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> grain(-60, 60);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each channel is a base value plus grain in -60..60, clamped to 0..255: red follows x,
      // green follows y, and blue stays near 128.
      auto c = [&](int base) { return std::clamp(base + grain(random), 0, 255); };
      gdImageSetPixel(im, x, y, gdTrueColor(c(x * 255 / width), c(y * 255 / height), c(128)));
    }
  }
  int size = 0;
  // Quality 95. gd's buffer is copied into the string and then released with gdFree before the
  // image is destroyed.
  void* data = gdImageJpegPtr(im, &size, 95);
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
  gdFree(data);
  gdImageDestroy(im);
  return bytes;
}

// Builds a multipart body: ReName first, then the thumbnail and watermark fields only when
// pictureWork is set, and the file part last, followed by the closing boundary ending in "--".
std::string Body(const std::string& picture, bool pictureWork) {
  auto field = [](const std::string& name, const std::string& value) {
    // Each part is "--" plus the boundary, a Content-Disposition header, a blank line, the value
    // and CRLF.
    return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\n\r\n" + value + "\r\n";
  };
  std::string body = field("ReName", "true");
  if (pictureWork) {
    body += field("simg", "true") + field("Swidth", "200") + field("watermark", "0") +
            field("markX", "40") + field("markY", "40") + field("mark", "TavroCMS 水印");
  }
  body += std::string("--") + kBoundary +
          "\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"photo.jpg\"\r\n"
          "Content-Type: image/jpeg\r\n\r\n" +
          picture + "\r\n--" + kBoundary + "--\r\n";
  return body;
}

// One test site in the temp directory, named after the process ID. It is removed before it is
// created and removed again when the fixture is destroyed.
struct Fixture {
  std::string root;
  std::string site;
  std::unique_ptr<InProcessHost> host;
  std::string picture = FiveMegabytePicture();

  Fixture() {
    root =
        (fs::temp_directory_path() / ("tavro_bench_upload_" + std::to_string(getpid()))).string();
    fs::remove_all(root);
    SiteInitOptions options;
    options.site = site = root + "/site";
    options.password = "admin888";
    InitSite(options);
    host = std::make_unique<InProcessHost>(site);
    // The application is started before its watermark colour is set, and the session is given
    // administrator values before any request is made.
    Site::StartApplication(site, host->App());
    host->App().Set("watermarkTextColor", Variant("#FF0000"));
    host->Sess().Set("AdminName", Variant("admin"));
    host->Sess().Set("AdminId", Variant(1));
    host->Sess().Set("IsAdmin", Variant("True"));
  }
  ~Fixture() { fs::remove_all(root); }
};

// A function-local static: it is built on the first call only, so both benchmarks share one site
// and one generated picture.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void Upload(benchmark::State& state, bool pictureWork) {
  Fixture& f = Shared();
  // The body is built once per benchmark, outside the timed loop.
  const std::string body = Body(f.picture, pictureWork);
  for (auto _ : state) {
    InProcessRequest request;
    request.Query("ImgPath", "/upload/bench");
    request.Body(body);
    RecordingResponse response = f.host->Call("UpFile.Action", std::move(request));
    // Success is judged only by this text in the response body; without it the run stops with an
    // error.
    if (response.Body().find("上传文件成功") == std::string::npos) {
      state.SkipWithError("the upload was not stored");
      break;
    }
    // Removing the stored upload is left out of the timing, so each iteration stores into a fresh
    // folder.
    state.PauseTiming();
    fs::remove_all(f.site + "/upload/bench");
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["picture_MB"] = static_cast<double>(f.picture.size()) / (1024.0 * 1024.0);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB. It is the peak of the whole
  // process so far, including the picture and any earlier benchmark.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // Throughput counts the whole multipart body, not only the picture.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

void BM_UploadStoreOnly(benchmark::State& state) { Upload(state, false); }
void BM_UploadThumbnailAndWatermark(benchmark::State& state) { Upload(state, true); }

BENCHMARK(BM_UploadStoreOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadThumbnailAndWatermark)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
