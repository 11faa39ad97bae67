#pragma once
// Asserting on the CmsError a call raises.

#include <gtest/gtest.h>

#include <string>

#include "platform/CmsError.h"

namespace tavro::test {

inline constexpr int kAnyNumber = -1;

// Runs fn and expects a CmsError with this number (kAnyNumber: not checked) whose source and
// description contain the given texts (an empty text is not checked). Answers the error, so a
// test can check more of it; an error numbered 0 when nothing was raised.
template <class F>
CmsError ExpectCmsError(F&& fn, int number, const std::string& sourceContains = "",
                        const std::string& descriptionContains = "") {
  try {
    fn();
  } catch (const CmsError& e) {
    if (number != kAnyNumber) {
      EXPECT_EQ(e.Number(), number) << e.Source() << " | " << e.Description();
    }
    EXPECT_NE(e.Source().find(sourceContains), std::string::npos)
        << "source \"" << e.Source() << "\" lacks \"" << sourceContains << "\"";
    EXPECT_NE(e.Description().find(descriptionContains), std::string::npos)
        << "description \"" << e.Description() << "\" lacks \"" << descriptionContains << "\"";
    return e;
  }
  ADD_FAILURE() << "no CmsError raised (expected " << number << ")";
  return CmsError(0, "", "");
}

}  // namespace tavro::test
