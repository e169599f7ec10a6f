// Storage of the JPEG 2000 knobs.
#include "jpeg2000/settings.h"

#include <atomic>

#include "ombrel/jpeg2000.h"

namespace ombrel {
namespace {
std::atomic<uint64_t> g_sampleCeiling{uint64_t{1} << 31};
std::atomic<int32_t> g_threads{0};
}  // namespace

uint64_t Jpeg2000SampleCeiling() { return g_sampleCeiling.load(std::memory_order_relaxed); }
void SetJpeg2000SampleCeiling(uint64_t samples) {
  g_sampleCeiling.store(samples, std::memory_order_relaxed);
}
int32_t Jpeg2000Threads() { return g_threads.load(std::memory_order_relaxed); }
void SetJpeg2000Threads(int32_t threads) { g_threads.store(threads, std::memory_order_relaxed); }

}  // namespace ombrel

void SetJpeg2000Threads(int32_t threads) { ombrel::SetJpeg2000Threads(threads); }
