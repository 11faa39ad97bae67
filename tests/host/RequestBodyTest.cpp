// Request bodies collected in memory or, past the threshold, in a nameless temporary file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/RequestBody.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

class RequestBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name make the folder unique to this run, and removing it first
    // starts it empty.
    dir_ = fs::temp_directory_path() /
           ("tavro-body-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(RequestBodyTest, KeepsTheBytesInMemoryOrInAFileWithoutAName) {
  struct Case {
    const char* what;
    size_t size;
    size_t piece;
    bool onDisk;
  };
  // The threshold is 4096: exactly 4096 bytes stay in memory and 4097 go to disk; the last case
  // writes 700 KiB plus 3 bytes in 1000-byte pieces.
  const Case cases[] = {
      {"empty", 0, 1, false},
      {"under the threshold", 1000, 100, false},
      {"at the threshold", 4096, 512, false},
      {"one byte over", 4097, 4097, true},
      {"many pieces, several write blocks", 700 * 1024 + 3, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    RequestBody body((dir_ / "tmp").string(), 4096);
    for (size_t at = 0; at < bytes.size(); at += c.piece) {
      // The last piece is cut short by min; the empty case never appends.
      ASSERT_TRUE(body.Append(bytes.data() + at, std::min(c.piece, bytes.size() - at)));
    }
    EXPECT_EQ(body.Size(), c.size);
    EXPECT_EQ(body.OnDisk(), c.onDisk);
    auto whole = body.Finish();
    // Compared with == so that a mismatch does not print strings of hundreds of kilobytes.
    EXPECT_TRUE(whole->View() == bytes) << "the bytes differ";
    // The file has no name from the start: nothing is left in the folder.
    EXPECT_TRUE(!fs::exists(dir_ / "tmp") || fs::is_empty(dir_ / "tmp"));
  }
}

TEST_F(RequestBodyTest, AFolderThatCannotBeUsedFallsBackToTheSystemFolder) {
  // A file where the folder should be.
  std::ofstream(dir_ / "blocked") << "x";
  // The folder path runs through a plain file, so it can't be created; with a threshold of 16, the
  // 100 bytes still end up on disk.
  RequestBody body((dir_ / "blocked" / "tmp").string(), 16);
  const std::string bytes(100, 'b');
  ASSERT_TRUE(body.Append(bytes.data(), bytes.size()));
  EXPECT_TRUE(body.OnDisk());
  EXPECT_EQ(body.Finish()->View(), bytes);
}

}  // namespace
}  // namespace tavro
