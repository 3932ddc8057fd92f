// The main of the Windows suites that load no DLL copy of their own (the
// kill points, the hash): GoogleTest's, with the last line that
// tools/wine-run.sh requires of a run that got to its end, so that a
// program Wine ends early with status 0 fails.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::printf("wine_tests: done\n");
  std::fflush(stdout);
  return status;
}
