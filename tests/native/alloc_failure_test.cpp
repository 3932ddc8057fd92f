// Every allocation in a set, a lookup and a load made to fail in turn: no
// exception gets out, the results say failure, and nothing is lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "../../api/param_store.h"
#include <unistd.h>

#include "test_support.h"

namespace {

// Counts down allocations; the one at zero fails. Negative: never.
long failCountdown = -1;
long allocationsSeen = 0;

void* Allocate(std::size_t size) {
  ++allocationsSeen;
  if (failCountdown >= 0 && failCountdown-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace testing_support;

namespace {

const platform::SystemTime kTime = Time(2016, 12, 5, 18, 22, 22);
const std::string kExisting = "<QX><InstallTime>t</InstallTime></QX><ZUL a=\"1\"/>";

class AllocationFailure : public StoreTest {
 protected:
  // Runs `call` with the n-th allocation failing; false once a run went
  // through without reaching n.
  template <typename Call>
  bool FailNth(long n, Call call) {
    allocationsSeen = 0;
    failCountdown = n;
    call();
    bool reached = failCountdown < 0;
    failCountdown = -1;
    return reached;
  }
};

TEST_F(AllocationFailure, FirstSetOnAnExistingFile) {
  long n = 0;
  for (;; ++n) {
    NewProcess();
    WriteBytes(ParamFile(), kExisting);
    ::unlink((ParamFile() + ".bak").c_str());
    int32_t result = -1;
    if (!FailNth(n, [&] { result = paramstore::SetTime(0, u"StartTime", &kTime); })) {
      EXPECT_EQ(result, 0);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_TRUE(result == 0 || result == 1);
    // The library goes on working, and what the file held is kept in it:
    // running out of memory says nothing of the file, so it is never taken
    // for a bad file and put aside.
    ASSERT_EQ(paramstore::SetTime(0, u"StartTime", &kTime), 0);
    const std::string now = ReadBytes(ParamFile());
    EXPECT_NE(now.find("<StartTime>2016-12-5 18:22:22</StartTime>"), std::string::npos);
    EXPECT_NE(now.find("<InstallTime>t</InstallTime>"), std::string::npos) << now;
    EXPECT_FALSE(Exists(ParamFile() + ".bak"));
  }
  EXPECT_GT(n, 5) << "the loop reached the allocations of a set";
}

TEST_F(AllocationFailure, LookupsAndLaterSets) {
  WriteBytes(ParamFile(), kExisting);
  ASSERT_TRUE(paramstore::FindNode(0, u"InstallTime"));
  for (long n = 0;; ++n) {
    bool found = false;
    int32_t result = -1;
    bool reached = FailNth(n, [&] {
      found = paramstore::FindNode(0, u"InstallTime");
      result = paramstore::SetTime(1, u"DeadlineTime", &kTime);
    });
    EXPECT_TRUE(found);
    if (!reached) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_TRUE(result == 0 || result == 1);
  }
  EXPECT_TRUE(paramstore::FindNode(0, u"InstallTime"));
  EXPECT_TRUE(paramstore::FindNode(1, u"DeadlineTime"));
}

TEST_F(AllocationFailure, LoadFailsCleanly) {
  WriteBytes(ParamFile(), "\xEF\xBB\xBF" + kExisting + "<!--c--><KOV><x y=\"z\">v</x></KOV>");
  const std::u16string path = W(ParamFile());
  for (long n = 0;; ++n) {
    XMLDocument document;
    bool loaded = false;
    bool reached = FailNth(n, [&] {
      try {
        loaded = document.LoadFile(path.c_str());
      } catch (...) {
        ADD_FAILURE() << "LoadFile let an exception out";
      }
    });
    if (!reached) {
      EXPECT_TRUE(loaded);
      break;
    }
    if (!loaded) {
      EXPECT_TRUE(document.firstChild == nullptr && document.textBuffer == nullptr);
    }
  }
}

}  // namespace
