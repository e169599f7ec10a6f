// Wiping of secrets: keys, padded passwords and cipher states are cleared
// before the functions that made them return, with writes the compiler may
// not drop as dead stores.
#pragma once

#include <cstddef>
#include <cstring>

namespace ombrel {

inline void WipeSecret(void* data, size_t length) {
#if defined(__GLIBC__) || defined(__FreeBSD__) || defined(__OpenBSD__)
  explicit_bzero(data, length);
#else
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) bytes[i] = 0;
#endif
}

template <typename T>
inline void WipeObject(T& object) {
  WipeSecret(&object, sizeof(object));
}

}  // namespace ombrel
