// The five exported functions. Each hands its call to the parameter store,
// which answers every failure, exceptions included, with a result.
#include "quelbrand.h"

#include "param_store.h"

namespace {

const platform::SystemTime* AsSystemTime(const QuelbrandTime* time) {
  static_assert(sizeof(QuelbrandTime) == sizeof(platform::SystemTime), "same record");
  return reinterpret_cast<const platform::SystemTime*>(time);
}

}  // namespace

extern "C" {

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppStartTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"StartTime", AsSystemTime(time));
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppInstallTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"InstallTime", AsSystemTime(time));
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetDeadlineTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"DeadlineTime", AsSystemTime(time));
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetLastBackupTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"LastBackupTime", AsSystemTime(time));
}

QUELBRAND_EXPORT unsigned char QUELBRAND_CALL FindNode(int32_t productIndex,
                                                       const QuelbrandChar* key) {
  return paramstore::FindNode(productIndex, reinterpret_cast<const char16_t*>(key)) ? 1 : 0;
}

}  // extern "C"
