// The HTTP client against a local server: bodies, statuses, redirects and the limits.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PictureServer.h"
#include "platform/CmsError.h"
#include "platform/HttpClient.h"

namespace tavro::test {
namespace {

// One server serves the whole suite; it is created before the first test and deleted after the
// last.
class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PictureServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Each test needs the server to be running.
  void SetUp() override { ASSERT_TRUE(server_->Running()); }

  // The error a call fails with, as "number | source"; "<no error>" when it succeeds.
  template <class F>
  static std::string FailureOf(F&& call, std::string* description = nullptr) {
    // Only CmsError is caught and turned into text; any other exception leaves the test. The
    // description is copied out only when asked for.
    try {
      call();
    } catch (const CmsError& e) {
      if (description) *description = e.Description();
      return std::to_string(e.Number()) + " | " + e.Source();
    }
    return "<no error>";
  }

  static PictureServer* server_;
};

PictureServer* HttpClientTest::server_ = nullptr;

TEST_F(HttpClientTest, GetAnswersTheBodyBytesAndTheStatus) {
  HttpClient client;
  // Get answers any status, 404 included, without failing.
  HttpResponse good = client.Get(server_->Url("/pics/good.jpg"));
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(good.body, PictureServer::kGoodBytes);
  EXPECT_EQ(good.contentType, "image/jpeg");

  HttpResponse missing = client.Get(server_->Url("/pics/missing.jpg"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "<html>not found</html>");
}

TEST_F(HttpClientTest, FetchRefusesAnythingButSuccess) {
  HttpClient client;
  // Fetch answers only the body of a success. A 404 becomes error 9000 with the status and address
  // in the description.
  EXPECT_EQ(client.Fetch(server_->Url("/pics/good.jpg")), PictureServer::kGoodBytes);
  std::string description;
  EXPECT_EQ(FailureOf([&] { client.Fetch(server_->Url("/pics/missing.jpg")); }, &description),
            "9000 | HttpClient");
  EXPECT_EQ(description, "远程文件下载失败：HTTP 404 " + server_->Url("/pics/missing.jpg"));
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinTheLimit) {
  HttpClient client;
  // finalUrl is the address reached after the redirect.
  HttpResponse moved = client.Get(server_->Url("/pics/moved.jpg"));
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.body, PictureServer::kOtherBytes);
  EXPECT_EQ(moved.finalUrl, server_->Url("/pics/other.png"));

  // Hit counts are reset, so only this test's requests are counted.
  server_->ResetHits();
  std::string description;
  // libcurl's own number for too many redirects.
  EXPECT_EQ(FailureOf([&] { client.Get(server_->Url("/pics/loop.jpg")); }, &description),
            "47 | HttpClient");
  EXPECT_NE(description.find(server_->Url("/pics/loop.jpg")), std::string::npos);
  // The first request plus one more for each redirect allowed.
  EXPECT_EQ(server_->Hits("/pics/loop.jpg"), 1 + client.GetOptions().maxRedirects);
}

TEST_F(HttpClientTest, ABodyBeyondTheSizeLimitFails) {
  HttpClient::Options options;
  // A 2 MiB body is over 1000 bytes, so the call fails and the description names the limit.
  options.maxBytes = 1000;
  HttpClient small(options);
  std::string description;
  EXPECT_EQ(FailureOf([&] { small.Get(server_->Url("/pics/big.jpg")); }, &description),
            "9000 | HttpClient");
  EXPECT_NE(description.find("1000"), std::string::npos);
  // Within the limit the same address is fine.
  EXPECT_EQ(HttpClient().Get(server_->Url("/pics/big.jpg")).body.size(), 2u * 1024 * 1024);
}

TEST_F(HttpClientTest, TransportFailuresKeepTheLibraryNumber) {
  HttpClient::Options options;
  // One second is too short for the slow address, so the call fails with 28.
  options.timeoutSeconds = 1;
  HttpClient impatient(options);
  // 28: operation timed out.
  EXPECT_EQ(FailureOf([&] { impatient.Get(server_->Url("/pics/slow.jpg")); }), "28 | HttpClient");

  // 7: nothing listens on the port any more.
  std::string closedUrl;
  {
    // The server is destroyed at the end of this scope, leaving nothing on its port.
    PictureServer gone;
    closedUrl = gone.Url("/pics/good.jpg");
  }
  EXPECT_EQ(FailureOf([&] { HttpClient().Get(closedUrl); }), "7 | HttpClient");

  // 1: a scheme that is not allowed.
  EXPECT_EQ(FailureOf([&] { HttpClient().Get("file:///etc/passwd"); }), "1 | HttpClient");
}

}  // namespace
}  // namespace tavro::test
