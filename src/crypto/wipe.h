// Wiping of secrets: keys, padded passwords and cipher states are cleared
// before the functions that made them return. Writes through a volatile
// pointer so that the compiler cannot drop them as dead stores.
#pragma once

#include <cstddef>

namespace ombrel {

inline void WipeSecret(void* data, size_t length) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) bytes[i] = 0;
}

template <typename T>
inline void WipeObject(T& object) {
  WipeSecret(&object, sizeof(object));
}

}  // namespace ombrel
