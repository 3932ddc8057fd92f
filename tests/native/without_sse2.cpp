// Puts the XML library on its path without SSE2, whatever this CPU has: the
// same suites then show that both paths give the same results.
#include <gtest/gtest.h>

#include "../../xml/sse2.h"

bool CPUHasSSE2() { return false; }

TEST(WithoutSSE2, ThePathIsForced) { EXPECT_FALSE(kUseSSE2); }
