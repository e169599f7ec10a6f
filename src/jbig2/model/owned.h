// Owners of the JBIG2 code's host-allocated objects (images, segments,
// pages, codecs). The classes allocate through their own operator new, which
// gives null instead of throwing, and free through their operator delete, so
// a std::unique_ptr frees them on every path out. Where an exported layout
// holds a raw owning pointer (a region's bitmap, a page's image, the
// context's lists), the object is built in an owner and released into the
// field once it is complete.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace ombrel {
namespace jbig2 {

template <typename T>
using Owned = std::unique_ptr<T>;

// A new default-constructed T, or an empty owner when the memory cannot be
// had.
template <typename T>
Owned<T> MakeOwned() {
  return Owned<T>(new T);
}

// Frees what the raw owning field `field` holds and empties it.
template <typename T>
void FreeOwned(T*& field) {
  Owned<T> old(field);
  field = nullptr;
}

// Frees every object an owning list of raw pointers holds and empties it.
template <typename List>
void FreeOwnedItems(List& list) {
  using Item = std::remove_pointer_t<std::decay_t<decltype(list[0])>>;
  for (size_t i = 0; i < list.size(); ++i) Owned<Item> item(list[i]);
  list.Clear();
}

// Puts `value` into the raw owning field `field`, freeing what it held.
template <typename T>
void ReplaceOwned(T*& field, Owned<T> value) {
  Owned<T> old(field);
  field = value.release();
}

}  // namespace jbig2
}  // namespace ombrel
