// Fill_FormatParameters: needed sizes, and copies that stand on their own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ombrel/format_parameters.h"
#include "test_support.h"

using ombrel::FormatParameterGroup;
using ombrel::FormatParameterNamedGroup;
using ombrel::FormatParameterString;

namespace {

// Bytes before the first record of a list. The expected sizes below are sums built on this and
// kRecord, so they follow the structures' real layout.
constexpr uint32_t kHeader = offsetof(FormatParameterList, params);
constexpr uint32_t kRecord = sizeof(FormatParameter);

// Copies the bytes into an aligned local, because payloads inside a flattened block may lie at odd
// addresses where reading through a typed pointer is undefined. T must be trivially copyable.
template <typename T>
T Get(const void* p) {
  T value;
  memcpy(&value, p, sizeof value);
  return value;
}

// Renders a parameter array (read with memcpy, as a copy must be) so that a
// source and its copy can be compared. With `lo`/`hi` set, every pointer
// met must lie in [lo, hi).
class Walker {
 public:
  // Without bounds the walk checks no addresses, which suits a source whose parts are scattered in
  // memory. For a copy, the bounds are those of its block.
  Walker(const void* lo = nullptr, const void* hi = nullptr)
      : m_lo(static_cast<const uint8_t*>(lo)), m_hi(static_cast<const uint8_t*>(hi)) {}

  // Renders records in order and recurses through Value for groups, so nested lists appear as
  // inner brackets. No address is printed for the known types, which lets a source and its copy
  // give the same text.
  std::string List(const void* params, uint32_t count) {
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i) {
      Inside(static_cast<const uint8_t*>(params) + i * kRecord, kRecord);
      auto r = Get<FormatParameter>(static_cast<const uint8_t*>(params) + i * kRecord);
      out += "{" + std::to_string(r.id) + " n" + std::to_string(r.count) + " t" +
             std::to_string(r.type) + " " + String(r.name) + " ";
      if (r.value) out += Value(r);
      // The current element is shown as its byte distance from the value: &values[2] in an array
      // of 32-bit numbers gives @8 in source and copy alike. In types 6 and 7 this pointer leads
      // to a separate payload, whose bytes Value prints instead.
      if (r.current && r.type != 6 && r.type != 7)
        out += " @" + std::to_string(reinterpret_cast<intptr_t>(r.current) -
                                     reinterpret_cast<intptr_t>(r.value));
      out += "}";
    }
    return out + "]";
  }

 private:
  // A failed check is recorded but does not stop the walk. The end is exclusive, so an item may
  // finish exactly at m_hi.
  void Inside(const void* p, size_t size) {
    if (!m_lo) return;
    const uint8_t* at = static_cast<const uint8_t*>(p);
    EXPECT_TRUE(at >= m_lo && at + size <= m_hi) << "pointer outside the block";
  }

  // A null string of a value is copied as an empty one, so it is shown as
  // one; a null name stays null.
  std::string String(const char16_t* text, bool nullIsEmpty = false) {
    if (!text) return nullIsEmpty ? "\"\"" : "-";
    std::string out = "\"";
    for (size_t i = 0;; ++i) {
      // Checked before each unit is read, the terminator included, so a string whose ending zero
      // falls outside the block is reported too.
      Inside(text + i, 2);
      auto unit = Get<char16_t>(text + i);
      if (unit == 0) break;
      out += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : "\\u" + std::to_string(unit);
    }
    return out + "\"";
  }

  std::string Bytes(const void* p, size_t size) {
    Inside(p, size);
    std::string out;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
      snprintf(two, sizeof two, "%02x", static_cast<const uint8_t*>(p)[i]);
      out += two;
    }
    return out;
  }

  std::string Value(const FormatParameter& r) {
    const uint8_t* v = static_cast<const uint8_t*>(r.value);
    std::string out;
    // The type fixes the element size: 1 byte for 1 and 11, then 2, 4 and 8 for 3, 4 and 5. Types
    // 6 and 7 have elements of 8 and 16 bytes plus one extra item of 4 or 8 bytes behind the
    // current pointer. The rest hold pointers that are followed in turn.
    switch (r.type) {
      case 1: case 11: return Bytes(v, r.count);
      case 3: return Bytes(v, 2 * r.count);
      case 4: return Bytes(v, 4 * r.count);
      case 5: return Bytes(v, 8 * r.count);
      case 6: return Bytes(v, 8 * r.count) + "+" + (r.current ? Bytes(r.current, 4) : "-");
      case 7: return Bytes(v, 16 * r.count) + "+" + (r.current ? Bytes(r.current, 8) : "-");
      case 2:
        // Covers only the table of pointers; String checks the text each one leads to.
        Inside(v, 8 * r.count);
        for (uint32_t i = 0; i < r.count; ++i) out += String(Get<const char16_t*>(v + 8 * i), true);
        return out;
      case 8:
        Inside(v, sizeof(FormatParameterString) * r.count);
        for (uint32_t i = 0; i < r.count; ++i) {
          auto e = Get<FormatParameterString>(v + sizeof(FormatParameterString) * i);
          out += "(" + std::to_string(e.value) + String(e.text, true) + ")";
        }
        return out;
      case 9:
        Inside(v, sizeof(FormatParameterGroup) * r.count);
        for (uint32_t i = 0; i < r.count; ++i) {
          auto e = Get<FormatParameterGroup>(v + sizeof(FormatParameterGroup) * i);
          // A null nested list shows as "-" and an empty but present one as "[]", so a copy that
          // turned one into the other would not match its source.
          out += "(" + std::to_string(e.value) + " " + (e.params ? List(e.params, e.count) : "-") +
                 ")";
        }
        return out;
      case 10:
        Inside(v, sizeof(FormatParameterNamedGroup) * r.count);
        for (uint32_t i = 0; i < r.count; ++i) {
          auto e = Get<FormatParameterNamedGroup>(v + sizeof(FormatParameterNamedGroup) * i);
          out += "(" + std::to_string(e.value) + String(e.text, true) + " " +
                 (e.params ? List(e.params, e.count) : "-") + ")";
        }
        return out;
      default: return "?";
    }
  }

  const uint8_t* m_lo;
  const uint8_t* m_hi;
};

// Flattens into a block of exactly the needed size and checks the walk of
// the copy against `expected`; returns the block.
std::vector<uint8_t> Flatten(const FormatParameter* params, uint32_t count, int32_t expectedSize) {
  int32_t needed = Fill_FormatParameters(nullptr, params, count, 0);
  EXPECT_EQ(needed, expectedSize);
  // One guard byte more than needed. The fill value shows whether the refused call wrote anything,
  // and whether the accepted one ran past its size.
  std::vector<uint8_t> block(static_cast<size_t>(needed) + 1, 0xCD);
  // One byte too small: untouched.
  EXPECT_EQ(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(block.data()), params,
                                  count, static_cast<uint32_t>(needed - 1)),
            needed);
  EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0xCD));
  EXPECT_EQ(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(block.data()), params,
                                  count, static_cast<uint32_t>(needed)),
            needed);
  EXPECT_EQ(block.back(), 0xCD);  // nothing written past the size
  // Dropping the guard makes the block's size the exact bound that WalkCopy checks against.
  block.pop_back();
  EXPECT_EQ(Get<uint32_t>(block.data()), count);
  // The copy's pointers are absolute addresses into this vector's buffer. They survive the return
  // and a move, which keep the buffer, but a copied vector would still point into the old one.
  return block;
}

// The count is read from the block's first four bytes and the records from kHeader on. A pointer
// left aimed at the source fails the bounds check even while the source is alive.
std::string WalkCopy(std::vector<uint8_t>& block) {
  Walker inside(block.data(), block.data() + block.size());
  return inside.List(block.data() + kHeader, Get<uint32_t>(block.data()));
}

TEST(FormatParameters, EmptyList) {
  std::vector<uint8_t> block = Flatten(nullptr, 0, kHeader);
  FormatParameter unused{};
  EXPECT_EQ(Fill_FormatParameters(nullptr, &unused, 0, 0), static_cast<int32_t>(kHeader));
  // A count without an array is treated as an empty list, so the 5 adds nothing.
  EXPECT_EQ(Fill_FormatParameters(nullptr, nullptr, 5, 0), static_cast<int32_t>(kHeader));
}

TEST(FormatParameters, CurrentElementFollowsTheCopy) {
  uint32_t values[3] = {10, 20, 30};
  FormatParameter p{7, 3, 4, &values[2], values, u"n"};
  // After the record come the name, "n" and its terminator in 4 bytes, and then three 32-bit
  // values in 12. The current element thus lands 8 bytes into the values, as checked next.
  std::vector<uint8_t> block = Flatten(&p, 1, kHeader + kRecord + 4 + 12);
  auto copy = Get<FormatParameter>(block.data() + kHeader);
  EXPECT_EQ(static_cast<uint8_t*>(copy.current), block.data() + kHeader + kRecord + 4 + 8);
  EXPECT_EQ(Get<uint32_t>(copy.current), 30u);
  EXPECT_EQ(WalkCopy(block), "[{7 n3 t4 \"n\" 0a000000140000001e000000 @8}]");

  // Strings: a null string becomes an empty one; the current element
  // follows the copied table too.
  const char16_t* strings[2] = {u"ab", nullptr};
  FormatParameter s{8, 2, 2, &strings[1], strings, nullptr};
  // Two table pointers, 6 bytes for "ab" with its terminator, and 2 for the lone terminator that
  // replaces the null string. The null name takes no room.
  block = Flatten(&s, 1, kHeader + kRecord + 2 * sizeof(void*) + 6 + 2);
  EXPECT_EQ(WalkCopy(block), "[{8 n2 t2 - \"ab\"\"\" @8}]");

  // A type without a value: only the record is copied, its words as they are.
  FormatParameter other{9, 1, 12, &values[1], values, nullptr};
  block = Flatten(&other, 1, kHeader + kRecord);
  auto copied = Get<FormatParameter>(block.data() + kHeader);
  // For such a type the copy still refers to the caller's memory, so it stays usable only as long
  // as that does.
  EXPECT_EQ(copied.value, static_cast<void*>(values));
  EXPECT_EQ(copied.current, static_cast<void*>(&values[1]));
}

TEST(FormatParameters, EveryTypeWithNestedRecordsStandsOnItsOwn) {
  // Members point at one another, so an object must stay where it was built: a copy would keep
  // pointers into the original. The arrays must also be declared before the records, in
  // initialisation order, only for their values, not for their addresses.
  struct Source {
    uint8_t bytes[3] = {1, 2, 3};
    uint16_t words[2] = {0x1234, 0xFFFF};
    uint64_t qwords[2] = {0x0102030405060708ull, 7};
    uint8_t owords[32] = {9, 8, 7};
    uint32_t extra4 = 0xAABBCCDD;
    uint64_t extra8 = 0x1122334455667788ull;
    const char16_t* strings[3] = {u"one", nullptr, u"\u00E9t\u00E9"};
    FormatParameterString named[2] = {{5, u"five"}, {6, nullptr}};
    uint32_t dwords[2] = {100, 200};
    FormatParameter nestedA[1] = {{11, 2, 4, nullptr, dwords, nullptr}};
    FormatParameter nestedC[1] = {{31, 3, 1, nullptr, bytes, u"xyz"}};
    FormatParameterGroup inner[1] = {{40, 1, nestedC}};
    FormatParameter nestedB[1] = {{21, 1, 9, nullptr, inner, nullptr}};
    FormatParameterGroup groups[2] = {{10, 1, nestedA}, {20, 0, nullptr}};
    FormatParameterNamedGroup namedGroups[1] = {{30, 1, nestedB, u"nt"}};
    // Types 1 to 11 appear once each here, plus an unknown 99. The second record nests deepest:
    // its named group holds a list whose group holds another list.
    FormatParameter top[12] = {
        {1, 2, 9, &groups[1], groups, u"g"},
        {2, 1, 10, nullptr, namedGroups, nullptr},
        {3, 2, 6, &extra4, qwords, nullptr},
        {4, 3, 1, &bytes[1], bytes, u"bytes"},
        {5, 3, 11, nullptr, bytes, nullptr},
        {6, 2, 3, nullptr, words, nullptr},
        {7, 2, 5, &qwords[1], qwords, nullptr},
        {8, 2, 7, &extra8, owords, nullptr},
        {9, 3, 2, nullptr, strings, u"s"},
        {10, 2, 8, &named[1], named, nullptr},
        {11, 4, 4, nullptr, nullptr, u"no value"},
        {12, 9, 99, nullptr, nullptr, u"unknown"},
    };
  };
  auto source = std::make_unique<Source>();
  // Must be taken while the source is alive, as the walk follows its pointers.
  std::string described = Walker().List(source->top, 12);

  // By hand: the first three records alone (see the layout notes in
  // format_parameters.h). Nested arrays count a list header each, which
  // the copy leaves unused.
  const int32_t groupsSize = 4 + 2 * 16 + (kHeader + kRecord + 8) + kHeader;
  // One 24-byte named group, 6 bytes for "nt", then a nested list with a 16-byte group, whose own
  // list holds a record, 8 bytes for "xyz" and 3 data bytes.
  const int32_t namedSize = 24 + 6 + (kHeader + kRecord + 16 + (kHeader + kRecord + 8 + 3));
  const int32_t extraSize = 16 + 4;
  std::vector<uint8_t> three = Flatten(source->top, 3, kHeader + 3 * kRecord + groupsSize +
                                                         namedSize + extraSize);

  // The full list's size comes from the function itself; only the three-record size above is an
  // independent figure.
  int32_t needed = Fill_FormatParameters(nullptr, source->top, 12, 0);
  std::vector<uint8_t> block = Flatten(source->top, 12, needed);
  std::string threeDescribed = Walker().List(source->top, 3);
  // Poison and free the source: the copies must not need it.
  memset(static_cast<void*>(source.get()), 0xEE, sizeof(Source));
  source.reset();

  // String literals outlive the poisoned source, so a name still pointing at one would read
  // correctly; the walker's bounds are what expose it.
  EXPECT_EQ(WalkCopy(three), threeDescribed);
  EXPECT_EQ(WalkCopy(block), described);
  // A copy can be flattened again (its payloads are unaligned).
  std::vector<uint8_t> again =
      Flatten(reinterpret_cast<FormatParameter*>(block.data() + kHeader), 12, needed);
  EXPECT_EQ(WalkCopy(again), described);
}

TEST(FormatParameters, OversizedListsAreNeverWritten) {
  uint8_t byte = 0;
  // 2^32 - 1 elements of 16 bytes claimed by one record.
  FormatParameter huge{1, 0xFFFFFFFFu, 7, nullptr, &byte, nullptr};
  uint8_t block[64] = {};
  // The size saturates at the largest int32_t, since 68,719,476,720 bytes do not fit. The claimed
  // capacity is larger than that result, so comparing the two would not be enough to refuse the
  // write; the real block has only 64 bytes.
  EXPECT_EQ(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(block), &huge, 1,
                                  0xFFFFFFFFu),
            0x7FFFFFFF);
  EXPECT_EQ(block[0], 0);
}

}  // namespace
