// The GoogleMock matchers that the suites use, by their short names.
#pragma once

#include <gmock/gmock.h>

namespace kesvar::testing {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

}  // namespace kesvar::testing
