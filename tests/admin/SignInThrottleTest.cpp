// The sign-in throttle on its own, with the times given: in memory, and in the site's database
// where several servers count the same failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "admin/SignInThrottle.h"
#include "store/Store.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Holding up starts at the fifth failure in the window and lasts until the oldest of those five
// leaves it.
TEST(SignInThrottle, FiveFailuresInTheWindowHoldUpTheKeyUntilTheFirstIsOld) {
  SignInThrottle throttle;
  const auto t0 = SignInThrottle::Clock::now();
  const auto keys = SignInThrottle::Keys("site-a", "Editor", "10.1.1.1");
  // Failures at 0, 1, 2 and 3 minutes; four are not enough to hold anything up.
  for (int i = 0; i < 4; ++i) throttle.Failed(keys, t0 + i * 60s);
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 4min), 0);
  throttle.Failed(keys, t0 + 4min);
  // The first failure leaves the window at t0 + 15 min.
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 5min), 600);
  // 1.5 s remain here and the answer is 2, so part seconds round up.
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 15min - 1500ms), 2);
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 15min), 0);

  // The name is compared without letter case and blanks; another site counts apart; the name
  // from another address and another name from this address go ahead.
  EXPECT_GT(throttle.WaitSeconds(SignInThrottle::Keys("site-a", " editor ", "10.1.1.1"), t0 + 5min),
            0);
  // The site is part of every key, so site-b has no failures.
  EXPECT_EQ(throttle.WaitSeconds(SignInThrottle::Keys("site-b", "editor", "10.1.1.1"), t0 + 5min),
            0);
  // Five failures for the name alone hold nothing up; only the pair of name and address is
  // refused.
  EXPECT_EQ(throttle.WaitSeconds(SignInThrottle::Keys("site-a", "editor", "10.1.1.2"), t0 + 5min),
            0);
  // The address has five failures, far below what slows down an address.
  EXPECT_EQ(throttle.WaitSeconds(SignInThrottle::Keys("site-a", "other", "10.1.1.1"), t0 + 5min),
            0);
}

TEST(SignInThrottle, ASuccessClearsTheCounts) {
  SignInThrottle throttle;
  const auto t0 = SignInThrottle::Clock::now();
  const auto keys = SignInThrottle::Keys("s", "editor", "10.1.1.1");
  // Four failures at the same instant count as four.
  for (int i = 0; i < 4; ++i) throttle.Failed(keys, t0);
  throttle.Succeeded(keys);
  // Succeeded removed the earlier four, so these four leave the count at four, and only the next
  // failure holds the keys up.
  for (int i = 0; i < 4; ++i) throttle.Failed(keys, t0 + 1s);
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 2s), 0);
  throttle.Failed(keys, t0 + 2s);
  EXPECT_GT(throttle.WaitSeconds(keys, t0 + 3s), 0);
}

// ---- Both stores, by the same script of attempts ----

enum class Op { Fail, Succeed, Check };

// One attempt or check of a script. Times are relative to the start of the case, which each store
// adds to its own start time.
struct Step {
  Op op;
  std::chrono::milliseconds at;  // after the start of the case
  // name and address must point at text that lasts through the run. Literals do, and
  // ManyNamesFromOneAddress keeps its names in a static list.
  const char* name;
  const char* address;
  int64_t wait = 0;  // Check: the seconds expected
};

// what labels the case in the failure trace. The steps run in order, and their times need not
// increase: some checks look back to an earlier instant.
struct ScriptCase {
  const char* what;
  std::vector<Step> steps;
};

// Two worked waits from these scripts: With seven failures at 0–6 s, the wait follows the latest
// five. Their oldest, at 2 s, leaves the 900 s window at 902 s, so a check at 7 s waits 895 s and
// one at 10 s waits 892 s. From ten failures of one name, the wait runs from the latest failure
// and doubles with each further one: 1 s, 2 s, then 4, 8, 16, 32 and 64 s, capped at 60. Each
// address fails once, so no pair is ever locked.
const ScriptCase kScripts[] = {
    {"five failures in the window refuse the sixth until the first is old",
     {{Op::Fail, 0s, "Editor", "10.1.1.1"},
      {Op::Fail, 60s, "editor", "10.1.1.1"},
      {Op::Fail, 120s, "EDITOR", "10.1.1.1"},
      {Op::Fail, 180s, " editor ", "10.1.1.1"},
      {Op::Check, 4min, "editor", "10.1.1.1", 0},
      {Op::Fail, 4min, "editor", "10.1.1.1"},
      {Op::Check, 5min, "editor", "10.1.1.1", 600},
      {Op::Check, 15min - 1500ms, "editor", "10.1.1.1", 2},
      {Op::Check, 15min, "editor", "10.1.1.1", 0}}},
    {"seven wrong passwords for one account leave the others at that address alone",
     {{Op::Fail, 0s, "editor", "10.1.1.1"},
      {Op::Fail, 1s, "editor", "10.1.1.1"},
      {Op::Fail, 2s, "editor", "10.1.1.1"},
      {Op::Fail, 3s, "editor", "10.1.1.1"},
      {Op::Fail, 4s, "editor", "10.1.1.1"},
      {Op::Fail, 5s, "editor", "10.1.1.1"},
      {Op::Fail, 6s, "editor", "10.1.1.1"},
      {Op::Check, 7s, "editor", "10.1.1.1", 895},
      {Op::Check, 7s, "admin", "10.1.1.1", 0},
      {Op::Check, 7s, "Editor", "10.3.3.3", 0}}},
    {"one name from many addresses is slowed down, never locked",
     {{Op::Fail, 0s, "editor", "10.1.1.1"},      {Op::Fail, 1s, "editor", "10.1.1.2"},
      {Op::Fail, 2s, "editor", "10.1.1.3"},      {Op::Fail, 3s, "editor", "10.1.1.4"},
      {Op::Fail, 4s, "editor", "10.1.1.5"},      {Op::Fail, 5s, "editor", "10.1.1.6"},
      {Op::Fail, 6s, "editor", "10.1.1.7"},      {Op::Fail, 7s, "editor", "10.1.1.8"},
      {Op::Fail, 8s, "editor", "10.1.1.9"},      {Op::Check, 8s, "Editor", "10.9.9.9", 0},
      {Op::Fail, 9s, "editor", "10.1.1.10"},     {Op::Check, 9s, "Editor", "10.9.9.9", 1},
      {Op::Check, 10s, "Editor", "10.9.9.9", 0}, {Op::Fail, 10s, "editor", "10.1.1.11"},
      {Op::Check, 10s, "editor", "10.9.9.9", 2}, {Op::Check, 10s, "editor", "", 2},
      {Op::Check, 12s, "editor", "10.9.9.9", 0}, {Op::Check, 10s, "other", "10.1.1.1", 0},
      {Op::Fail, 12s, "editor", "10.1.1.12"},    {Op::Fail, 12s, "editor", "10.1.1.13"},
      {Op::Fail, 12s, "editor", "10.1.1.14"},    {Op::Fail, 12s, "editor", "10.1.1.15"},
      {Op::Fail, 12s, "editor", "10.1.1.16"},    {Op::Check, 12s, "editor", "10.9.9.9", 60},
      {Op::Fail, 13s, "editor", "10.1.1.17"},    {Op::Check, 13s, "editor", "10.9.9.9", 60},
      {Op::Check, 73s, "editor", "10.9.9.9", 0}}},
    {"a success clears the name and the address",
     {{Op::Fail, 0s, "editor", "10.1.1.1"},
      {Op::Fail, 0s, "editor", "10.1.1.1"},
      {Op::Fail, 0s, "editor", "10.1.1.1"},
      {Op::Fail, 0s, "editor", "10.1.1.1"},
      {Op::Succeed, 0s, "Editor", "10.1.1.1"},
      {Op::Fail, 1s, "editor", "10.1.1.1"},
      {Op::Fail, 1s, "editor", "10.1.1.1"},
      {Op::Fail, 1s, "editor", "10.1.1.1"},
      {Op::Fail, 1s, "editor", "10.1.1.1"},
      {Op::Check, 2s, "editor", "10.1.1.1", 0},
      {Op::Fail, 2s, "editor", "10.1.1.1"},
      {Op::Check, 3s, "editor", "10.1.1.1", 898},
      {Op::Succeed, 4s, "editor", "10.1.1.1"},
      {Op::Check, 5s, "editor", "10.1.1.1", 0}}},
    {"after the window a failure counts from the next oldest one",
     {{Op::Fail, 0min, "editor", "10.1.1.1"},
      {Op::Fail, 1min, "editor", "10.1.1.1"},
      {Op::Fail, 2min, "editor", "10.1.1.1"},
      {Op::Fail, 3min, "editor", "10.1.1.1"},
      {Op::Fail, 4min, "editor", "10.1.1.1"},
      {Op::Check, 15min, "editor", "10.1.1.1", 0},
      {Op::Fail, 15min, "editor", "10.1.1.1"},
      {Op::Check, 15min + 1s, "editor", "10.1.1.1", 59},
      {Op::Check, 16min, "editor", "10.1.1.1", 0},
      {Op::Check, 40min, "editor", "10.1.1.1", 0}}},
    {"failures past the limit (servers racing) hold up from the latest five",
     {{Op::Fail, 0s, "editor", "10.1.1.1"},
      {Op::Fail, 1s, "editor", "10.1.1.1"},
      {Op::Fail, 2s, "editor", "10.1.1.1"},
      {Op::Fail, 3s, "editor", "10.1.1.1"},
      {Op::Fail, 4s, "editor", "10.1.1.1"},
      {Op::Fail, 5s, "editor", "10.1.1.1"},
      {Op::Fail, 6s, "editor", "10.1.1.1"},
      {Op::Check, 10s, "editor", "10.1.1.1", 892}}},
};

// One address trying many names is slowed down after 30 failures.
ScriptCase ManyNamesFromOneAddress() {
  // An address is slowed only at its thirtieth failure. 29 failures leave it free, and the
  // thirtieth holds it up for 1 s after that failure.
  constexpr size_t kSlowAddressAfter = 30;
  ScriptCase c{"one address trying many names is slowed down", {}};
  // The list is static so the c_str pointers in the steps stay valid after return. They last only
  // until the next call clears and refills it, so each Scripts() result must be used up before the
  // next is built.
  static std::vector<std::string> names;
  names.clear();
  // 31 names are made; the last never fails, so its checks see only the address key.
  for (size_t i = 0; i < kSlowAddressAfter + 1; ++i) {
    names.push_back("name" + std::to_string(i));
  }
  // names[0] through names[28] fail once each at 1 s: 29 failures for the address.
  for (size_t i = 0; i + 1 < kSlowAddressAfter; ++i) {
    c.steps.push_back({Op::Fail, 1s, names[i].c_str(), "10.2.2.2"});
  }
  // At 29 the address is not yet slowed.
  c.steps.push_back({Op::Check, 1s, names.back().c_str(), "10.2.2.2", 0});
  // The thirtieth failure, at 2 s, reaches the limit. A check at 2 s waits 1 s, another address
  // waits nothing, and at 3 s the wait is over.
  c.steps.push_back({Op::Fail, 2s, names[kSlowAddressAfter - 1].c_str(), "10.2.2.2"});
  c.steps.push_back({Op::Check, 2s, names.back().c_str(), "10.2.2.2", 1});
  c.steps.push_back({Op::Check, 2s, names.back().c_str(), "10.2.2.3", 0});
  c.steps.push_back({Op::Check, 3s, names.back().c_str(), "10.2.2.2", 0});
  return c;
}

std::vector<ScriptCase> Scripts() {
  // The fixed scripts are copied, and the generated one is appended last.
  std::vector<ScriptCase> all(std::begin(kScripts), std::end(kScripts));
  all.push_back(ManyNamesFromOneAddress());
  return all;
}

// Runs the script against a store; `site` keeps the keys of each run apart.
template <typename Fail, typename Succeed, typename Wait>
void RunScript(const ScriptCase& c, const std::string& site, Fail fail, Succeed succeed,
               Wait wait) {
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    // The one-based step number appears with any failing expectation.
    SCOPED_TRACE("step " + std::to_string(i + 1));
    // Keys are built afresh for every step from the case's site. Names that differ only in case or
    // blanks still meet under the throttle's own comparison.
    const auto keys = SignInThrottle::Keys(site, step.name, step.address);
    switch (step.op) {
      case Op::Fail:
        fail(keys, step.at);
        break;
      case Op::Succeed:
        succeed(keys);
        break;
      case Op::Check:
        // Besides the expected wait, every check also asks for the same name and address under the
        // site plus "-other".
        EXPECT_EQ(wait(keys, step.at), step.wait);
        // Another site is never held up by these failures.
        EXPECT_EQ(wait(SignInThrottle::Keys(site + "-other", step.name, step.address), step.at), 0);
        break;
    }
  }
}

TEST(SignInThrottle, ScriptsInMemory) {
  for (const ScriptCase& c : Scripts()) {
    SCOPED_TRACE(c.what);
    // A fresh throttle and start time for each case, so no case sees another's failures.
    SignInThrottle throttle;
    const auto t0 = SignInThrottle::Clock::now();
    RunScript(
        c, "site", [&](const auto& keys, auto at) { throttle.Failed(keys, t0 + at); },
        [&](const auto& keys) { throttle.Succeeded(keys); },
        [&](const auto& keys, auto at) { return throttle.WaitSeconds(keys, t0 + at); });
  }
}

class SharedSignInThrottleTest : public test::DbTest {
 protected:
  // A start time away from the real clock, on a whole second.
  static SharedSignInThrottle::Clock::time_point Start() {
    // 1,900,000,000 s after the clock's epoch. The rows then store 1900000000000, the same instant
    // in milliseconds.
    return SharedSignInThrottle::Clock::time_point(std::chrono::seconds(1'900'000'000));
  }

  int64_t Rows() { return conn().Scalar("select count(*) from SignInFailure").ToInt64(); }
};

TEST_F(SharedSignInThrottleTest, ScriptsInTheDatabase) {
  // All cases share one database. Each case gets its own site (site1, site2, ...) to keep its rows
  // apart, and every case starts at the same Start().
  int n = 0;
  for (const ScriptCase& c : Scripts()) {
    SCOPED_TRACE(c.what);
    SharedSignInThrottle throttle;
    const auto t0 = Start();
    RunScript(
        c, "site" + std::to_string(++n),
        [&](const auto& keys, auto at) { throttle.Failed(conn(), keys, t0 + at); },
        [&](const auto& keys) { throttle.Succeeded(conn(), keys); },
        [&](const auto& keys, auto at) { return throttle.WaitSeconds(conn(), keys, t0 + at); });
  }
}

// Two servers are two throttles with their own connections to one database: each sees the
// failures of the other.
TEST_F(SharedSignInThrottleTest, ThrottlesOnOneDatabaseCountTogether) {
  SharedSignInThrottle first, second;
  // A second connection to the same database stands for a second server.
  std::unique_ptr<Connection> secondConn = db().OpenAnother();
  const auto keys = SignInThrottle::Keys("site", "editor", "10.1.1.1");
  const auto t0 = Start();
  // Three failures through the first throttle at 0–2 s and one through the second at 3 s make
  // four, under the limit.
  for (int i = 0; i < 3; ++i) first.Failed(conn(), keys, t0 + i * 1s);
  second.Failed(*secondConn, keys, t0 + 3s);
  EXPECT_EQ(first.WaitSeconds(conn(), keys, t0 + 4s), 0);
  second.Failed(*secondConn, keys, t0 + 4s);
  // The fifth failure went through the second throttle. The oldest, at 0 s, leaves the 900 s
  // window, so both throttles answer 895 at 5 s.
  EXPECT_EQ(first.WaitSeconds(conn(), keys, t0 + 5s), 895);
  EXPECT_EQ(second.WaitSeconds(*secondConn, keys, t0 + 5s), 895);
  // A success through either server clears the count for both.
  first.Succeeded(conn(), keys);
  EXPECT_EQ(second.WaitSeconds(*secondConn, keys, t0 + 6s), 0);
  // The success deleted every row of the three keys, and this case wrote no others.
  EXPECT_EQ(Rows(), 0);
}

TEST_F(SharedSignInThrottleTest, RowsHoldDigestsOfTheKeysOnly) {
  // The expected text is the SHA-256 hex digest of "abc".
  EXPECT_EQ(SharedSignInThrottle::Digest("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  SharedSignInThrottle throttle;
  const auto keys = SignInThrottle::Keys("site", "Editor", "10.9.8.7");
  ASSERT_EQ(keys.size(), 3u);
  // One failure writes one row per key, three in all, at the same time.
  throttle.Failed(conn(), keys, Start());
  std::vector<std::string> stored;
  for (RecordSet rs = conn().Query("select FailureKey from SignInFailure"); !rs.Eof();
       rs.MoveNext()) {
    stored.push_back(rs.Text(0));
  }
  std::vector<std::string> expected = {SharedSignInThrottle::Digest(keys[0]),
                                       SharedSignInThrottle::Digest(keys[1]),
                                       SharedSignInThrottle::Digest(keys[2])};
  // Row order is not fixed, so both lists are sorted before comparing.
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(conn().CommaList("select FailedAt from SignInFailure"),
            "1900000000000,1900000000000,1900000000000,");
  // No row holds the normalized name or the address as plain text.
  EXPECT_EQ(conn()
                .Scalar("select count(*) from SignInFailure where FailureKey like ? or FailureKey "
                        "like ?",
                        {Variant("%editor%"), Variant("%10.9.8.7%")})
                .ToInt64(),
            0);
}

// Failures older than the window are deleted when a later failure is written, whoever's they
// are, at most once per sweep interval of a process.
TEST_F(SharedSignInThrottleTest, ExpiredRowsAreSweptAway) {
  SharedSignInThrottle throttle;
  const auto t0 = Start();
  const auto old = SignInThrottle::Keys("site", "gone", "10.0.0.1");
  const auto fresh = SignInThrottle::Keys("site", "fresh", "10.0.0.2");
  // Three failures of one key set make nine rows.
  for (int i = 0; i < 3; ++i) throttle.Failed(conn(), old, t0);
  ASSERT_EQ(Rows(), 9);
  // A sweep inside the window removes nothing.
  const auto sweep = t0 + SignInThrottle::kWindow - 1s;
  // One second before the window ends, the old rows are still live, so this write only adds three.
  throttle.Failed(conn(), fresh, sweep);
  EXPECT_EQ(Rows(), 12);
  // The old rows have expired, but the next sweep is not due yet.
  throttle.Failed(conn(), fresh, sweep + SharedSignInThrottle::kSweepEvery / 2);
  EXPECT_EQ(Rows(), 15);
  // The old rows are past the window but not yet deleted; WaitSeconds already leaves them out.
  EXPECT_EQ(throttle.WaitSeconds(conn(), old, sweep + SharedSignInThrottle::kSweepEvery / 2), 0);
  // Now it is, and only the expired rows go.
  const auto next = sweep + SharedSignInThrottle::kSweepEvery;
  // The sweep is now due, and the nine old rows go.
  throttle.Failed(conn(), fresh, next);
  // What remain are the nine rows of the three fresh failures.
  EXPECT_EQ(Rows(), 9);
  EXPECT_EQ(conn()
                .Scalar("select count(*) from SignInFailure where FailureKey = ?",
                        {Variant(SharedSignInThrottle::Digest(old[0]))})
                .ToInt64(),
            0);
  // Three fresh failures stay under five, so there is no wait.
  EXPECT_EQ(throttle.WaitSeconds(conn(), fresh, next), 0);
}

}  // namespace
}  // namespace tavro
