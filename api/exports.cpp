// The four setters and the four getters, exported. Each hands its call to
// the parameter store, which answers every failure, exceptions included,
// with a result. FindNode is defined in find_node_export.cpp, apart from the
// header's declaration of it.
#include "../include/quelbrand.h"

#include "library.h"
#include "setters.h"

extern "C" {

// The setter and its getter take their key from the same kSetters entry, here 0, so a host reads
// back what it set; changing the index in one of them alone would split the pair.
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppStartTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  // A result of 1 covers a null `time`, an unknown product index and a failed save alike. After a
  // failed save the value stays in memory, and a later set that may write saves it too.
  return paramstore::SetTime(productIndex, quelbrand::kSetters[0].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppInstallTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, quelbrand::kSetters[1].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetDeadlineTime(int32_t productIndex,
                                                        const QuelbrandTime* time) {
  // The fields are turned into text without padding or a range check: 2025, 3, 7, 4, 5, 6 becomes
  // "2025-3-7 4:5:6".
  return paramstore::SetTime(productIndex, quelbrand::kSetters[2].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetLastBackupTime(int32_t productIndex,
                                                          const QuelbrandTime* time) {
  return paramstore::SetTime(productIndex, quelbrand::kSetters[3].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetAppStartTime(int32_t productIndex,
                                                        QuelbrandTime* time) {
  // Zero means success here too, while FindNode answers nonzero for a key it found.
  return paramstore::GetTime(productIndex, quelbrand::kSetters[0].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetAppInstallTime(int32_t productIndex,
                                                          QuelbrandTime* time) {
  return paramstore::GetTime(productIndex, quelbrand::kSetters[1].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetDeadlineTime(int32_t productIndex,
                                                        QuelbrandTime* time) {
  return paramstore::GetTime(productIndex, quelbrand::kSetters[2].key, time);
}

QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetLastBackupTime(int32_t productIndex,
                                                          QuelbrandTime* time) {
  return paramstore::GetTime(productIndex, quelbrand::kSetters[3].key, time);
}

}  // extern "C"
