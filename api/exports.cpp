// The five exported functions. Each hands its call to the parameter store,
// which answers every failure, exceptions included, with a result.
#include "../include/quelbrand.h"

#include "param_store.h"

extern "C" {

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppStartTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"StartTime", time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppInstallTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"InstallTime", time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetDeadlineTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"DeadlineTime", time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetLastBackupTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, u"LastBackupTime", time);
}

QUELBRAND_EXPORT unsigned char QUELBRAND_CALL FindNode(int32_t productIndex,
                                                       const QuelbrandChar* key) {
  return paramstore::FindNode(productIndex, reinterpret_cast<const char16_t*>(key)) ? 1 : 0;
}

}  // extern "C"
