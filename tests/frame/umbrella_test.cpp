// Every public header together in one translation unit: the umbrella must
// compile on its own, with no clashing definitions.
#include "ombrel/ombrel.h"

#include <gtest/gtest.h>

TEST(Umbrella, PublicHeadersCompileTogether) {
  EXPECT_LT(ombrel::kNoMemory, 0);
  EXPECT_EQ(ombrel::kImageSuccess, DSCode(0x02050000));
}
