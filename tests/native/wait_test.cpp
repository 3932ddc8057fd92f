// The one waiting loop: single tries of a lock, or attempts of a file call,
// timed by the table's monotonic clock.
#include <gtest/gtest.h>

#include "../../files/file_io.h"
#include "../../platform/wait.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr uint64_t kWindowsTick = 15625;  // microseconds: the default timer tick

// Where every sleep lasts a whole Windows timer tick, each bounded wait
// still ends within a tick after its bound, never before it; a bound of 0
// is one try with no sleep.
TEST(Wait, EachWaitEndsWithinATickOfItsBound) {
  FakeOs os;
  os.tickMicroseconds = kWindowsTick;
  const platform::OsServices& table = os.table;
  for (unsigned bound : {0u, 1u, 10u, 100u, 300u, 1000u, 2000u}) {
    SCOPED_TRACE(bound);
    int tries = 0;
    uint64_t start = table.monotonicMilliseconds();
    EXPECT_EQ(platform::WaitFor(table, bound,
                                [&] {
                                  ++tries;
                                  return platform::WaitResult::TimedOut;
                                }),
              platform::WaitResult::TimedOut);
    uint64_t waited = table.monotonicMilliseconds() - start;
    EXPECT_GE(waited, bound);
    EXPECT_LT(waited, bound + 16);
    if (bound == 0) EXPECT_EQ(tries, 1);

    start = table.monotonicMilliseconds();
    EXPECT_EQ(platform::RetryWhileBusy(table, bound,
                                       [] { return platform::SystemError{platform::FileStatus::Busy, 0}; })
                  .kind,
              platform::FileStatus::Busy);
    waited = table.monotonicMilliseconds() - start;
    EXPECT_GE(waited, bound);
    EXPECT_LT(waited, bound + 16);
  }
}

// A lock had, or a try that fails for good, ends the wait at once.
TEST(Wait, EndsAtTheFirstAnswerThatIsNotAHolder) {
  FakeOs os;
  os.tickMicroseconds = kWindowsTick;
  const struct {
    platform::WaitResult last;
    int triesBefore;
  } cases[] = {{platform::WaitResult::Acquired, 0},
               {platform::WaitResult::Acquired, 3},
               {platform::WaitResult::Failed, 0},
               {platform::WaitResult::Failed, 2}};
  for (const auto& c : cases) {
    int tries = 0;
    const platform::WaitResult result = platform::WaitFor(os.table, 2000, [&] {
      return tries++ < c.triesBefore ? platform::WaitResult::TimedOut : c.last;
    });
    EXPECT_EQ(result, c.last);
    EXPECT_EQ(tries, c.triesBefore + 1);
  }
}

}  // namespace
