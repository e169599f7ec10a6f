// Run-time detection of the optional x86 instruction sets (cpuid leaves 1
// and 7, and XGETBV for the OS's saving of the vector registers).
#include "frame/cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace ombrel {

namespace {

uint32_t Detect() {
  uint32_t found = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const bool ssse3 = ecx & (1u << 9), sse41 = ecx & (1u << 19), aes = ecx & (1u << 25);
  const bool osxsave = ecx & (1u << 27), avx = ecx & (1u << 28);
  bool ymmSaved = false;
  if (osxsave && avx) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymmSaved = (lo & 0x6) == 0x6;
  }
  if (ssse3 && aes) found |= static_cast<uint32_t>(CpuFeature::kAes);
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    const bool avx2 = ebx & (1u << 5), bmi1 = ebx & (1u << 3), bmi2 = ebx & (1u << 8);
    const bool sha = ebx & (1u << 29);
    if (avx2 && bmi1 && bmi2 && ymmSaved) found |= static_cast<uint32_t>(CpuFeature::kAvx2Bmi2);
    if (sha && ssse3 && sse41) found |= static_cast<uint32_t>(CpuFeature::kSha);
  }
#endif
  return found;
}

std::atomic<uint32_t> g_allowed{kAllCpuFeatures};

}  // namespace

bool HasCpuFeature(CpuFeature feature) {
  static const uint32_t detected = Detect();
  const uint32_t bit = static_cast<uint32_t>(feature);
  return (detected & g_allowed.load(std::memory_order_relaxed) & bit) != 0;
}

void SetCpuFeaturesForTesting(uint32_t mask) { g_allowed.store(mask, std::memory_order_relaxed); }

}  // namespace ombrel
