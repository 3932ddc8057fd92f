// Random bytes from the kernel: getrandom, or /dev/urandom where the
// kernel or the C library is too old for it.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdint>

#include "system.h"

namespace platform {
namespace {

bool ReadUrandom(uint8_t* out, size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (size > 0) {
    const ssize_t got = ::read(fd, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out += got;
    size -= static_cast<size_t>(got);
  }
  ::close(fd);
  return size == 0;
}

}  // namespace

bool system::RandomBytes(void* buffer, size_t size) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = ::getrandom(out, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return ReadUrandom(out, size);
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace platform
