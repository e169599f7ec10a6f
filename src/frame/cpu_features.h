// The processor's optional instruction sets that fast paths are chosen by.
//
// Detected once from cpuid; a test can narrow the set (down to none) to run
// the portable twins of every fast path on the same processor.
#pragma once

#include <cstdint>

namespace ombrel {

enum class CpuFeature : uint32_t {
  kAvx2Bmi2 = 1u << 0,  // AVX2 with BMI1 and BMI2, and the OS saves the YMM state
  kSha = 1u << 1,       // SHA-1/SHA-256 extensions with SSSE3 and SSE4.1
  kAes = 1u << 2,       // AES-NI with SSSE3
};

// Whether the processor has `feature` and the testing mask allows it.
bool HasCpuFeature(CpuFeature feature);

// Allows only the features whose bits are set in `mask` (all bits: every
// feature the processor has). For tests; takes effect for calls that start
// after it.
void SetCpuFeaturesForTesting(uint32_t mask);

constexpr uint32_t kAllCpuFeatures = ~uint32_t{0};

}  // namespace ombrel
