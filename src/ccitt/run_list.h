// RunList: the codec's growable lists of run lengths (and of changing
// elements), in host memory.
#pragma once

#include <cstdint>

namespace ombrel {

// A growable list of run lengths in host memory.
class RunList {
 public:
  explicit RunList(uint32_t block) : m_block(block) {}
  ~RunList();
  RunList(const RunList&) = delete;
  RunList& operator=(const RunList&) = delete;

  bool Reserve(uint32_t capacity);
  // False when the list could not grow (the run is then dropped).
  bool Append(uint32_t run) {
    if (m_size == m_capacity && !Grow()) return false;
    m_data[m_size++] = run;
    return true;
  }
  bool CopyFrom(const RunList& other);
  void Clear() { m_size = 0; }
  uint32_t Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  uint32_t operator[](uint32_t i) const { return m_data[i]; }
  // The run at i, or 0 past the end.
  uint32_t At(uint32_t i) const { return i < m_size ? m_data[i] : 0; }
  // Direct access for the codec's fast paths.
  uint32_t* Data() { return m_data; }
  const uint32_t* Data() const { return m_data; }
  uint32_t Capacity() const { return m_capacity; }
  void SetSize(uint32_t size) { m_size = size; }  // at most the capacity
  bool Grow();

 private:

  uint32_t* m_data = nullptr;
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;
  uint32_t m_block;
};

}  // namespace ombrel
