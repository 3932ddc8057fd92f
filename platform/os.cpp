// The glue every platform shares: the table in force, unique numbers and
// the log's conversion state.
#include <atomic>

#include "system.h"
#include "text.h"

namespace platform {
namespace {

std::atomic<bool> userCodePage{false};

#ifdef QUELBRAND_TEST_SEAMS
std::atomic<const OsServices*> current{&system::kServices};
#endif

}  // namespace

#ifdef QUELBRAND_TEST_SEAMS
const OsServices& Os() { return *current.load(std::memory_order_acquire); }
void SetOsForTesting(const OsServices* services) {
  current.store(services ? services : &system::kServices, std::memory_order_release);
}
void ResetCodePageForTesting() { userCodePage.store(false, std::memory_order_relaxed); }
#else
const OsServices& Os() { return system::kServices; }
#endif
const OsServices& SystemOs() { return system::kServices; }

uint32_t system::UniqueNumber() {
  static std::atomic<uint32_t> counter{0};
  uint64_t mix = (ProcessId() << 32) ^ ClockTicks() ^ (counter.fetch_add(1) * 0x9E3779B9ull);
  mix ^= mix >> 33;
  mix *= 0xFF51AFD7ED558CCDull;
  mix ^= mix >> 33;
  return static_cast<uint32_t>(mix);
}

void SwitchToUserCodePage() { userCodePage.store(true, std::memory_order_relaxed); }
bool AppendNarrow(const char16_t* text, std::string& out) {
  if (userCodePage.load(std::memory_order_relaxed)) {
    return system::AppendInUserCodePage(text, out);
  }
  for (const char16_t* p = text; *p; ++p) {
    if (*p > 0xFF) return false;
    out += static_cast<char>(*p);
  }
  return true;
}

}  // namespace platform
