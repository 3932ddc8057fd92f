// The five exported functions. Each hands its call to the parameter store,
// which answers every failure, exceptions included, with a result.
#include "../include/quelbrand.h"

#include "param_store.h"
#include "setters.h"

extern "C" {

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppStartTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, quelbrand::kSetters[0].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppInstallTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, quelbrand::kSetters[1].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetDeadlineTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, quelbrand::kSetters[2].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetLastBackupTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, quelbrand::kSetters[3].key, time);
}

QUELBRAND_EXPORT unsigned char QUELBRAND_CALL FindNode(int32_t productIndex,
                                                       const QuelbrandChar* key) {
  return paramstore::FindNode(productIndex, reinterpret_cast<const char16_t*>(key)) ? 1 : 0;
}

}  // extern "C"
