// Host memory services: tagged heap blocks and the memory primitives.
//
// Every block handed out by MKallocI/MKreallocI is counted until MKfree
// returns it, so tests can assert that nothing leaks, and the allocator can
// be told to fail one chosen allocation to exercise failure paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvane/export.h"

MORVANE_API void* MKallocI(size_t size, int32_t tag);
MORVANE_API void* MKreallocI(void* block, size_t size, int32_t tag);  // null block: allocate
MORVANE_API void MKfree(void* block);                                // null is ignored

MORVANE_API extern void (*mki_CopyMemory)(void* dest, const void* src, size_t length);
MORVANE_API extern void (*mki_MoveMemory)(void* dest, const void* src, size_t length);
MORVANE_API extern void (*mki_FillMemory)(void* dest, size_t length, uint8_t value);
MORVANE_API extern void (*mki_ZeroMemory)(void* dest, size_t length);
MORVANE_API extern int32_t (*mki_CompareMemory)(const void* a, const void* b, size_t length);

namespace morvane {

// Blocks currently allocated and not yet freed.
MORVANE_API int64_t LiveBlocks();
// Allocations (MKallocI and growing MKreallocI calls) made so far.
MORVANE_API int64_t AllocationCount();
// Makes the n-th allocation from now fail (1 = the next one); 0 disarms.
// The switch fires once and then disarms itself.
MORVANE_API void FailNthAllocation(int64_t n);
// True when an armed failure has fired since it was armed.
MORVANE_API bool AllocationFailureFired();

// Base for classes whose instances live in host memory (operator new and
// delete through MKallocI/MKfree). A failed allocation yields null.
class MORVANE_API HostAllocated {
 public:
  static void* operator new(size_t size) noexcept;
  static void* operator new[](size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete[](void* block) noexcept;
};

}  // namespace morvane
