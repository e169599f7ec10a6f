// FillRandom: getrandom in a loop, since one call may return fewer bytes
// than asked for or be interrupted by a signal.
#include "crypto/system_random.h"

#include <sys/random.h>

#include <cerrno>

namespace ombrel {

bool FillRandom(unsigned char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = getrandom(data + done, length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace ombrel
