// The strong password form and the legacy digest it still accepts.

#include <gtest/gtest.h>

#include <string>

#include "platform/PasswordDigest.h"
#include "platform/PasswordHash.h"

namespace tavro {
namespace {

// Two calls with the same password must give different texts, each verifying against it, and
// neither may contain the password itself.
TEST(PasswordHash, MakeAndVerify) {
  const std::string a = PasswordHash::Make("s3cret'中文");
  const std::string b = PasswordHash::Make("s3cret'中文");
  // The stored text begins with the scheme and its cost parameters, so Verify can read them back.
  EXPECT_EQ(a.rfind("$scrypt$ln=15,r=8,p=1$", 0), 0u) << a;
  EXPECT_NE(a, b);  // a fresh salt each time
  EXPECT_TRUE(PasswordHash::IsStrong(a));
  EXPECT_TRUE(PasswordHash::Verify("s3cret'中文", a));
  EXPECT_TRUE(PasswordHash::Verify("s3cret'中文", b));
  EXPECT_FALSE(PasswordHash::Verify("s3cret'中", a));
  EXPECT_FALSE(PasswordHash::Verify("", a));
  EXPECT_EQ(a.find("s3cret"), std::string::npos);
}

// A bare 16-digit hex digest counts as legacy and is checked with PasswordDigest; the third
// argument of Verify names the text encoding that digest was made with.
TEST(PasswordHash, LegacyDigestsAreAcceptedAsTheyWere) {
  EXPECT_TRUE(PasswordHash::Verify("abc", "3ca9a4e972686749"));
  EXPECT_TRUE(PasswordHash::IsLegacy("3ca9a4e972686749"));
  EXPECT_FALSE(PasswordHash::IsStrong("3ca9a4e972686749"));
  EXPECT_FALSE(PasswordHash::Verify("abd", "3ca9a4e972686749"));
  EXPECT_TRUE(PasswordHash::Verify("中文", PasswordDigest("中文", "GB2312"), "GB2312"));
}

TEST(PasswordHash, DamagedOrForeignStoredTextsMatchNothing) {
  const std::string good = PasswordHash::Make("pw");
  // "$scrypt$" is 8 bytes, so searching from index 8 finds the dollar after the parameters, and
  // the 24 characters after it are taken as the salt.
  const std::string salt = good.substr(good.find('$', 8) + 1, 24);
  // The cost raised to ln=30 must be refused rather than computed, ln=14 with the same salt and
  // hash gives a different result, and a changed tail or a trailing extra character breaks the
  // match.
  const std::string cases[] = {
      "",
      "pw",
      "$scrypt$",
      "$scrypt$ln=15,r=8,p=1$$",
      "$scrypt$ln=30,r=8,p=1$" + salt + "$" + good.substr(good.rfind('$') + 1),  // too costly
      "$scrypt$ln=14,r=8,p=1" + good.substr(good.find('$', 8)),                  // other cost
      good.substr(0, good.size() - 4) + "AAA=",                                  // other hash
      good + "x",
  };
  // Each damaged text must simply fail to verify; a throw would fail the test as well.
  for (const std::string& stored : cases) {
    SCOPED_TRACE(stored);
    EXPECT_FALSE(PasswordHash::Verify("pw", stored));
  }
}

}  // namespace
}  // namespace tavro
