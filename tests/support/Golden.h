#pragma once
// Comparing output with a golden file under tests/data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace tavro::test {

// Compares actual with tests/data/<relPath>, byte for byte; with TAVRO_UPDATE_GOLDEN set the
// file is rewritten instead.
inline void ExpectGolden(const std::string& relPath, const std::string& actual) {
  const std::string path = std::string(TAVRO_TEST_DATA) + "/" + relPath;
  if (std::getenv("TAVRO_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  const std::string expected((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  EXPECT_EQ(expected, actual) << "differs from " << path;
}

}  // namespace tavro::test
