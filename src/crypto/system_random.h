// Random bytes from the operating system, for salts, file keys and IVs.
#pragma once

#include <cstddef>

namespace ombrel {

// Fills `length` bytes from getrandom (the kernel's generator, waiting until
// it is seeded); false if the system cannot give them.
bool FillRandom(unsigned char* data, size_t length);

}  // namespace ombrel
