#include <gtest/gtest.h>

#include "platform/PasswordDigest.h"

namespace tavro {
namespace {

TEST(PasswordDigest, KnownDigests) {
  struct Case {
    const char* password;
    const char* digest;
  };
  // Non-ASCII expectations come from an independent model of the word-array MD5 (GBK codes).
  const Case cases[] = {
      {"abc", "3cd24fb0d6963f7d"},
      {"", "8f00b204e9800998"},
      {"it's", "77d32b33c22ec507"},  // digested as it''s
      {"密码", "92d4c2905579249f"},
      {"中", "8d5f2b49971dbb43"},
      {"a中", "33a7b638a06b4216"},
      {"ab中", "d8055adf0845246d"},
      {"abc中", "cf9543d17b55ca74"},
      {"管理员123", "c914f7699a967619"},
      {"中'文", "f1e1b7200ea75364"},
      {"😀", "c3fb323a2671125a"},  // no GBK code: counts as "?"
      {"?", "c3fb323a2671125a"},
      {"测试密码长一点的中文口令测试密码长一点的中文口令测试密码长一点的中文口令"
       "测试密码长一点的中文口令测试密码长一点的中文口令测试密码长一点的中文口令",
       "5f0c11cb8866b208"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PasswordDigest(c.password), c.digest) << c.password;
  }
}

TEST(PasswordDigest, QuoteIsDoubledBeforeDigesting) {
  // The MD5 of the four bytes a''b, digits 9 to 24.
  EXPECT_EQ(PasswordDigest("a'b"), "3909a50487409bec");
  EXPECT_NE(PasswordDigest("a'b"), PasswordDigest("ab"));
}

TEST(PasswordDigest, IsSixteenLowerCaseHexDigits) {
  for (const char* p : {"x", "Admin888", "中文密码", "    "}) {
    const std::string d = PasswordDigest(p);
    ASSERT_EQ(d.size(), 16u);
    for (char c : d) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << d;
  }
}

}  // namespace
}  // namespace tavro
