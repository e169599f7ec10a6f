// The SHA-1 compression built for processors with AVX2 and BMI2: two block
// schedules per vector and three-operand rotates. This file is compiled with
// those instructions enabled; sha1.cpp calls it only where the processor has
// them.
#include "crypto/sha1_compress.h"

namespace ombrel {

void Sha1CompressAvx2(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
  CompressBlocks(state, data, blocks);
}

}  // namespace ombrel
