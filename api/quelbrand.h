/* Quelbrand: time stamps per product group in "Quelbrand.xml" beside the
   library.

   The setters store the local date and time `time` under the product group
   `productIndex` (0 to 3) and save the file; they return 0 when the time was
   stored and saved, 1 otherwise. FindNode returns 1 when the group holds a
   key element named `key`, 0 otherwise. Calls must not overlap within one
   process. */
#ifndef QUELBRAND_H
#define QUELBRAND_H

#include "../platform/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppStartTime(int32_t productIndex,
                                                        const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppInstallTime(int32_t productIndex,
                                                          const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetDeadlineTime(int32_t productIndex,
                                                        const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetLastBackupTime(int32_t productIndex,
                                                          const QuelbrandTime* time);
QUELBRAND_EXPORT unsigned char QUELBRAND_CALL FindNode(int32_t productIndex,
                                                       const QuelbrandChar* key);

#ifdef __cplusplus
}
#endif

#endif
