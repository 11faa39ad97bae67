// The sign-in throttle on its own, with the times given.

#include <gtest/gtest.h>

#include "admin/SignInThrottle.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;

TEST(SignInThrottle, FiveFailuresInTheWindowHoldUpTheKeyUntilTheFirstIsOld) {
  SignInThrottle throttle;
  const auto t0 = SignInThrottle::Clock::now();
  const auto keys = SignInThrottle::Keys("site-a", "Editor", "10.1.1.1");
  for (int i = 0; i < 4; ++i) throttle.Failed(keys, t0 + i * 60s);
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 4min), 0);
  throttle.Failed(keys, t0 + 4min);
  // The first failure leaves the window at t0 + 15 min.
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 5min), 600);
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 15min - 1500ms), 2);
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 15min), 0);

  // The name is compared without letter case and blanks; another site counts apart.
  EXPECT_GT(throttle.WaitSeconds(SignInThrottle::Keys("site-a", " editor ", ""), t0 + 5min), 0);
  EXPECT_EQ(throttle.WaitSeconds(SignInThrottle::Keys("site-b", "editor", "10.1.1.1"), t0 + 5min),
            0);
  EXPECT_GT(throttle.WaitSeconds(SignInThrottle::Keys("site-a", "other", "10.1.1.1"), t0 + 5min),
            0);
}

TEST(SignInThrottle, ASuccessClearsTheCounts) {
  SignInThrottle throttle;
  const auto t0 = SignInThrottle::Clock::now();
  const auto keys = SignInThrottle::Keys("s", "editor", "10.1.1.1");
  for (int i = 0; i < 4; ++i) throttle.Failed(keys, t0);
  throttle.Succeeded(keys);
  for (int i = 0; i < 4; ++i) throttle.Failed(keys, t0 + 1s);
  EXPECT_EQ(throttle.WaitSeconds(keys, t0 + 2s), 0);
  throttle.Failed(keys, t0 + 2s);
  EXPECT_GT(throttle.WaitSeconds(keys, t0 + 3s), 0);
}

}  // namespace
}  // namespace tavro
