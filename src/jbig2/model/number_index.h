// Lookup by number over one of the context's lists (its segments or its
// pages): the first item of the list with a given number, as a walk of the
// list from its start finds it, in constant time on the average.
//
// A file of many pages asks for a page, and a page's segments ask for the
// segments they refer to, once each; with a walk per question decoding every
// page of such a file costs the square of its size. Hostile data may also
// start a new page with every segment.
//
// The lists are public fields that their owners append to, shrink and clear
// as they go, so the index is only ever a guide: it takes the items appended
// since the last question before it answers, starts again when the list has
// become shorter than what it holds, and checks an answer against the list
// (the item still at its place, still with that number); a stale answer
// starts it again. Items are never renumbered once they are in a list (the
// library gives a segment or page its number before it is looked up).
//
// Open addressing in a power-of-two table kept at most half full; the slot is
// the top bits of the number, mixed with a seed, times an odd constant, so
// that numbers a power of two apart (or chosen for one run) do not pile up in
// one slot. When its memory cannot be had, the index stops growing and what
// it has not taken is walked: slower, never a different answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2_model.h"

namespace ombrel {
namespace jbig2 {

template <typename Item>
class NumberIndex : public morvane::HostAllocated {
 public:
  NumberIndex()
      // Where the index lives varies from run to run (address space
      // randomisation); only the speed depends on it, never the answer.
      : m_seed(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4) * 0x9E3779B9u) {}
  ~NumberIndex() { MKfree(m_slots); }
  NumberIndex(const NumberIndex&) = delete;
  NumberIndex& operator=(const NumberIndex&) = delete;

  // The first item of `list` with that number, or null.
  Item* Find(const DJBig2List<Item*>& list, uint32_t number) {
    if (list.size() < m_indexed) Forget();
    while (m_indexed < list.size() && Add(list[m_indexed], m_indexed)) ++m_indexed;
    for (size_t i = m_slots ? Slot(number) : 0; m_slots; i = (i + 1) & m_mask) {
      const Entry& entry = m_slots[i];
      if (!entry.item) break;
      if (entry.number != number) continue;
      if (list[entry.position] == entry.item && entry.item->number == number) return entry.item;
      // The list was changed in place: answer by walking, index it anew
      // next time.
      Forget();
      return Walk(list, number, 0);
    }
    return Walk(list, number, m_indexed);
  }

 private:
  struct Entry {
    Item* item;  // null: a free slot
    size_t position;
    uint32_t number;
  };
  static constexpr uint32_t kFirstBits = 4;  // 16 slots at first
  static constexpr uint32_t kMostBits = 31;

  static Item* Walk(const DJBig2List<Item*>& list, uint32_t number, size_t from) {
    for (size_t i = from; i < list.size(); ++i)
      if (list[i]->number == number) return list[i];
    return nullptr;
  }
  size_t Slot(uint32_t number) const {
    return static_cast<size_t>(((number ^ m_seed) * 0x9E3779B9u) >> (32 - m_bits));
  }
  void Forget() {
    MKfree(m_slots);
    m_slots = nullptr;
    m_mask = 0;
    m_bits = 0;
    m_count = 0;
    m_indexed = 0;
  }
  // Records the item at `position`; an earlier item of the same number
  // keeps the slot. False when the table could not grow.
  bool Add(Item* item, size_t position) {
    if (2 * (m_count + 1) > (m_slots ? m_mask + 1 : 0) && !Grow()) return false;
    Place(Entry{item, position, item->number});
    return true;
  }
  void Place(const Entry& entry) {
    for (size_t i = Slot(entry.number);; i = (i + 1) & m_mask) {
      if (!m_slots[i].item) {
        m_slots[i] = entry;
        ++m_count;
        return;
      }
      if (m_slots[i].number == entry.number) return;
    }
  }
  bool Grow() {
    const uint32_t bits = m_slots ? m_bits + 1 : kFirstBits;
    if (bits > kMostBits) return false;
    const size_t capacity = size_t{1} << bits;
    if (capacity > SIZE_MAX / sizeof(Entry)) return false;
    Entry* slots = static_cast<Entry*>(MKallocI(capacity * sizeof(Entry), ombrel::kAllocationTag));
    if (!slots) return false;
    for (size_t i = 0; i < capacity; ++i) slots[i].item = nullptr;
    Entry* old = m_slots;
    const size_t oldCapacity = old ? m_mask + 1 : 0;
    m_slots = slots;
    m_mask = capacity - 1;
    m_bits = bits;
    m_count = 0;
    // In the old table's order: of two entries of one number only the first
    // is there, so the order cannot change which one is kept.
    for (size_t i = 0; i < oldCapacity; ++i)
      if (old[i].item) Place(old[i]);
    MKfree(old);
    return true;
  }

  const uint32_t m_seed;
  Entry* m_slots = nullptr;
  size_t m_mask = 0;
  uint32_t m_bits = 0;
  size_t m_count = 0;    // entries in the table
  size_t m_indexed = 0;  // the list's items up to here have been offered
};

}  // namespace jbig2
}  // namespace ombrel
