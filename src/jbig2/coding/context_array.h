// The context bytes of the arithmetic coders, one array per coding
// procedure or integer/symbol-ID coder. A context is one byte: bits 0-6 the
// state index into the Qe table, bit 7 the more probable symbol; a new array
// starts cleared (state 0, MPS 0; T.88 E.2.8 and E.3.7). Host memory, freed
// by the destructor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {
namespace jbig2 {

class ContextArray {
 public:
  ContextArray() = default;
  ~ContextArray();
  ContextArray(const ContextArray&) = delete;
  ContextArray& operator=(const ContextArray&) = delete;

  // Replaces the array with `size` cleared bytes; false (and no array) when
  // the memory cannot be had.
  bool Allocate(size_t size);
  void Free();
  // Hands the array to a caller that frees it with MKfree; the array is
  // empty afterwards.
  uint8_t* Release();
  uint8_t* data() { return m_data; }

 private:
  uint8_t* m_data = nullptr;
};

// Gives a symbol-ID coder with `codeLength` bits (T.88 A.3) its 2^codeLength
// cleared contexts and sets *length. SBSYMCODELEN is a 6-bit quantity, but
// no more than 31 bits can index contexts: a longer one, like running out of
// memory, leaves no contexts, *length 0 and false.
bool InitIdContexts(ContextArray* contexts, uint32_t* length, uint32_t codeLength);

}  // namespace jbig2
}  // namespace ombrel
