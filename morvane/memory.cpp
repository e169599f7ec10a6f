// Host memory: counted blocks with a one-shot failure switch for tests.
//
// Each block carries a small header in front of the caller's bytes holding
// its size, so MKreallocI can grow it and the live count stays exact.
#include "morvane/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_failAt{0};      // allocation number that fails; 0 = none
std::atomic<bool> g_failFired{false};

constexpr size_t kHeader = 16;  // keeps the caller's bytes 16-byte aligned

bool ShouldFail() {
  int64_t number = ++g_allocations;
  int64_t target = g_failAt.load();
  if (target != 0 && number == target) {
    g_failAt = 0;
    g_failFired = true;
    return true;
  }
  return false;
}

void CopyMemoryImpl(void* dest, const void* src, size_t length) {
  if (length) std::memcpy(dest, src, length);
}
void MoveMemoryImpl(void* dest, const void* src, size_t length) {
  if (length) std::memmove(dest, src, length);
}
void FillMemoryImpl(void* dest, size_t length, uint8_t value) {
  if (length) std::memset(dest, value, length);
}
void ZeroMemoryImpl(void* dest, size_t length) {
  if (length) std::memset(dest, 0, length);
}
int32_t CompareMemoryImpl(const void* a, const void* b, size_t length) {
  if (!length) return 0;
  int r = std::memcmp(a, b, length);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

void* MKallocI(size_t size, int32_t /*tag*/) {
  if (ShouldFail() || size > SIZE_MAX - kHeader) return nullptr;
  auto* raw = static_cast<uint8_t*>(std::malloc(size + kHeader));
  if (!raw) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  ++g_live;
  return raw + kHeader;
}

void* MKreallocI(void* block, size_t size, int32_t tag) {
  if (!block) return MKallocI(size, tag);
  auto* raw = static_cast<uint8_t*>(block) - kHeader;
  size_t old;
  std::memcpy(&old, raw, sizeof old);
  // Growing may move the block and so counts as an allocation that can fail.
  if (size > old && ShouldFail()) return nullptr;
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* grown = static_cast<uint8_t*>(std::realloc(raw, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  return grown + kHeader;
}

void MKfree(void* block) {
  if (!block) return;
  --g_live;
  std::free(static_cast<uint8_t*>(block) - kHeader);
}

void (*mki_CopyMemory)(void*, const void*, size_t) = CopyMemoryImpl;
void (*mki_MoveMemory)(void*, const void*, size_t) = MoveMemoryImpl;
void (*mki_FillMemory)(void*, size_t, uint8_t) = FillMemoryImpl;
void (*mki_ZeroMemory)(void*, size_t) = ZeroMemoryImpl;
int32_t (*mki_CompareMemory)(const void*, const void*, size_t) = CompareMemoryImpl;

namespace morvane {

int64_t LiveBlocks() { return g_live.load(); }
int64_t AllocationCount() { return g_allocations.load(); }
void FailNthAllocation(int64_t n) {
  g_failFired = false;
  g_failAt = n > 0 ? g_allocations.load() + n : 0;
}
bool AllocationFailureFired() { return g_failFired.load(); }

void* HostAllocated::operator new(size_t size) noexcept { return MKallocI(size, 255); }
void* HostAllocated::operator new[](size_t size) noexcept { return MKallocI(size, 255); }
void HostAllocated::operator delete(void* block) noexcept { MKfree(block); }
void HostAllocated::operator delete[](void* block) noexcept { MKfree(block); }

}  // namespace morvane
