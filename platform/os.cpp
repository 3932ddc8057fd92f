// The glue every platform shares: the system's table, unique numbers and
// the narrow text of the log.
#include <atomic>

#include "system.h"
#include "text.h"

namespace platform {

const OsServices& SystemOs() { return system::kServices; }

uint32_t system::UniqueNumber() {
  static std::atomic<uint32_t> counter{0};
  uint64_t mix = (ProcessId() << 32) ^ ClockTicks() ^ (counter.fetch_add(1) * 0x9E3779B9ull);
  mix ^= mix >> 33;
  mix *= 0xFF51AFD7ED558CCDull;
  mix ^= mix >> 33;
  return static_cast<uint32_t>(mix);
}

bool AppendNarrow(const char16_t* text, NarrowForm form, std::string& out) {
  if (form == NarrowForm::UserCodePage) {
    return system::AppendInUserCodePage(text, out);
  }
  for (const char16_t* p = text; *p; ++p) {
    if (*p > 0xFF) return false;
    out += static_cast<char>(*p);
  }
  return true;
}

}  // namespace platform
