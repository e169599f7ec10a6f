// The system-dependent memory layer of libjpeg, over the host allocator.
//
// libjpeg's memory manager asks a small layer (jpeg_get_small and friends)
// for its pools. When the library is linked statically, these definitions
// take the place of its own malloc-based layer, so every block the codec
// allocates is a counted MKallocI block that jpeg_destroy gives back.
// No backing store: an image that does not fit in memory fails cleanly.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "ombrel/frame.h"

extern "C" {

void* jpeg_get_small(j_common_ptr, size_t size) {
  return MKallocI(size, ombrel::kAllocationTag);
}

void jpeg_free_small(j_common_ptr, void* object, size_t) { MKfree(object); }

void* jpeg_get_large(j_common_ptr, size_t size) {
  return MKallocI(size, ombrel::kAllocationTag);
}

void jpeg_free_large(j_common_ptr, void* object, size_t) { MKfree(object); }

size_t jpeg_mem_available(j_common_ptr cinfo, size_t, size_t maxNeeded, size_t allocated) {
  long limit = cinfo->mem->max_memory_to_use;
  if (limit == 0) return maxNeeded;
  return static_cast<size_t>(limit) > allocated ? static_cast<size_t>(limit) - allocated : 0;
}

// The library declares the second parameter as its backing-store record;
// it is never used here.
void jpeg_open_backing_store(j_common_ptr cinfo, void*, long) {
  ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}

long jpeg_mem_init(j_common_ptr) { return 0; }

void jpeg_mem_term(j_common_ptr) {}

}  // extern "C"
