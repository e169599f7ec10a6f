// Fill_FormatParameters: flattens an array of format parameters, with the
// names, value arrays and nested arrays they point to, into one block.
//
// Block layout: the count word, the top-level records at their natural
// offset, then the payloads in record order, each directly after the one
// before (no padding). A record's payload is its name, then its value; a
// value of strings or records is its table followed by what the table
// points to, in table order. Nested arrays are written as their records
// followed by their payloads, without a count word of their own (the size
// computation still counts one per nested array, so the block has a little
// slack).
//
// Payloads are unaligned, and a nested array may itself come from a
// flattened block, so every record and value is read and written with
// memcpy.
#include <cstddef>
#include <cstring>

#include "buffer/windows_text.h"
#include "ombrel/format_parameters.h"

namespace {

using ombrel::FormatParameterGroup;
using ombrel::FormatParameterNamedGroup;
using ombrel::FormatParameterString;

constexpr uint64_t kListHeader = offsetof(FormatParameterList, params);
constexpr uint64_t kLargestList = 0x7FFFFFFF;

template <typename T>
T Load(const void* from) {
  T value;
  memcpy(&value, from, sizeof value);
  return value;
}

template <typename T>
void Store(void* to, const T& value) {
  memcpy(to, &value, sizeof value);
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

FormatParameter LoadRecord(const FormatParameter* params, uint32_t i) {
  return Load<FormatParameter>(Bytes(params) + static_cast<size_t>(i) * sizeof(FormatParameter));
}

// UTF-16 units before the terminating 0. Windows 95 had no wide string
// length of its own, so the units are counted here on that platform.
size_t StringUnits(const char16_t* text) {
  if (os_ver.m_platformId == 1 && os_ver.m_minorVersion == 0) {
    size_t units = 0;
    while (ombrel::LoadUnit(text, units) != 0) ++units;
    return units;
  }
  return static_cast<size_t>(ombrel::lstrlenW(text));
}

// Bytes of a string with its terminating 0; a null string is stored as an
// empty one.
uint64_t StringBytes(const char16_t* text) {
  return text ? (StringUnits(text) + 1) * sizeof(char16_t) : sizeof(char16_t);
}

// Bytes per element of the plain value arrays; 0 for the other types.
uint64_t PlainElementSize(uint32_t type) {
  switch (type) {
    case ombrel::kFormatBytes:
    case ombrel::kFormatRawBytes: return 1;
    case ombrel::kFormatWords: return 2;
    case ombrel::kFormatDWords: return 4;
    case ombrel::kFormatQWords:
    case ombrel::kFormatQWordsExtra: return 8;
    case ombrel::kFormatOWordsExtra: return 16;
    default: return 0;
  }
}

bool HasValue(uint32_t type) {
  return type >= ombrel::kFormatBytes && type <= ombrel::kFormatRawBytes;
}

// Types whose word 3 points into the value array.
bool HasCurrentElement(uint32_t type) {
  return type >= ombrel::kFormatBytes && type <= ombrel::kFormatNamedGroups &&
         type != ombrel::kFormatQWordsExtra && type != ombrel::kFormatOWordsExtra;
}

uint64_t ListSize(const FormatParameter* params, uint32_t count);

uint64_t NestedSize(const FormatParameter* params, uint32_t count) {
  return ListSize(params, params ? count : 0);
}

uint64_t ValueSize(const FormatParameter& record) {
  const uint8_t* value = Bytes(record.value);
  uint64_t size = 0;
  switch (record.type) {
    case ombrel::kFormatStrings:
      size = sizeof(const char16_t*) * static_cast<uint64_t>(record.count);
      for (uint32_t i = 0; i < record.count; ++i)
        size += StringBytes(Load<const char16_t*>(value + i * sizeof(const char16_t*)));
      return size;
    case ombrel::kFormatQWordsExtra: return 8ull * record.count + (record.current ? 4 : 0);
    case ombrel::kFormatOWordsExtra: return 16ull * record.count + (record.current ? 8 : 0);
    case ombrel::kFormatNamedValues:
      for (uint32_t i = 0; i < record.count; ++i) {
        auto element = Load<FormatParameterString>(value + i * sizeof(FormatParameterString));
        size += sizeof(FormatParameterString) + StringBytes(element.text);
      }
      return size;
    case ombrel::kFormatGroups:
      for (uint32_t i = 0; i < record.count; ++i) {
        auto element = Load<FormatParameterGroup>(value + i * sizeof(FormatParameterGroup));
        size += sizeof(FormatParameterGroup) + NestedSize(element.params, element.count);
      }
      return size;
    case ombrel::kFormatNamedGroups:
      for (uint32_t i = 0; i < record.count; ++i) {
        auto element =
            Load<FormatParameterNamedGroup>(value + i * sizeof(FormatParameterNamedGroup));
        size += sizeof(FormatParameterNamedGroup) + StringBytes(element.text) +
                NestedSize(element.params, element.count);
      }
      return size;
    default: return PlainElementSize(record.type) * record.count;
  }
}

uint64_t ListSize(const FormatParameter* params, uint32_t count) {
  uint64_t size = kListHeader + sizeof(FormatParameter) * static_cast<uint64_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    FormatParameter record = LoadRecord(params, i);
    if (record.name) size += StringBytes(record.name);
    if (record.value && HasValue(record.type)) size += ValueSize(record);
  }
  return size;
}

// Appends payloads at m_cursor, which the caller has checked has room.
class Flattener {
 public:
  explicit Flattener(uint8_t* cursor) : m_cursor(cursor) {}

  // Writes `count` records at `records` (m_cursor already behind them), and
  // their payloads.
  void Records(const FormatParameter* params, uint32_t count, uint8_t* records) {
    for (uint32_t i = 0; i < count; ++i) {
      FormatParameter record = LoadRecord(params, i);
      FormatParameter copy = record;
      if (record.name) copy.name = String(record.name);
      // Records of other types carry no value: their words stay as they are.
      if (record.value && HasValue(record.type)) Value(record, &copy);
      Store(records + static_cast<size_t>(i) * sizeof(FormatParameter), copy);
    }
  }

 private:
  uint8_t* Append(const void* data, uint64_t size) {
    uint8_t* at = m_cursor;
    if (size) memcpy(at, data, size);
    m_cursor += size;
    return at;
  }

  char16_t* String(const char16_t* text) {
    static const char16_t kEmpty = 0;
    if (!text) text = &kEmpty;
    return reinterpret_cast<char16_t*>(Append(text, StringBytes(text)));
  }

  // A nested array: its records here, then their payloads. Null stays null.
  FormatParameter* Nested(FormatParameter* params, uint32_t count) {
    if (!params) return nullptr;
    uint8_t* records = m_cursor;
    m_cursor += sizeof(FormatParameter) * static_cast<uint64_t>(count);
    Records(params, count, records);
    return reinterpret_cast<FormatParameter*>(records);
  }

  // Copies a table of `count` T, then lets `fix` append what element i
  // points to and update the copied element.
  template <typename T, typename Fix>
  uint8_t* Table(const void* source, uint32_t count, Fix fix) {
    uint8_t* table = Append(source, sizeof(T) * static_cast<uint64_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* at = table + static_cast<size_t>(i) * sizeof(T);
      T element = Load<T>(at);
      fix(element);
      Store(at, element);
    }
    return table;
  }

  void Value(const FormatParameter& record, FormatParameter* copy) {
    uint32_t count = record.count;
    switch (record.type) {
      case ombrel::kFormatStrings:
        copy->value = Table<const char16_t*>(record.value, count,
                                             [&](const char16_t*& text) { text = String(text); });
        break;
      case ombrel::kFormatNamedValues:
        copy->value = Table<FormatParameterString>(
            record.value, count, [&](FormatParameterString& e) { e.text = String(e.text); });
        break;
      case ombrel::kFormatGroups:
        copy->value = Table<FormatParameterGroup>(
            record.value, count, [&](FormatParameterGroup& e) { e.params = Nested(e.params, e.count); });
        break;
      case ombrel::kFormatNamedGroups:
        copy->value = Table<FormatParameterNamedGroup>(
            record.value, count, [&](FormatParameterNamedGroup& e) {
              e.text = String(e.text);
              e.params = Nested(e.params, e.count);
            });
        break;
      default:
        copy->value = Append(record.value, PlainElementSize(record.type) * count);
        if (record.current && record.type == ombrel::kFormatQWordsExtra)
          copy->current = Append(record.current, 4);
        if (record.current && record.type == ombrel::kFormatOWordsExtra)
          copy->current = Append(record.current, 8);
        break;
    }
    // The current element keeps its distance from the start of the array.
    if (record.current && HasCurrentElement(record.type)) {
      uintptr_t distance =
          reinterpret_cast<uintptr_t>(record.current) - reinterpret_cast<uintptr_t>(record.value);
      copy->current = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(copy->value) + distance);
    }
  }

  uint8_t* m_cursor;
};

}  // namespace

int32_t Fill_FormatParameters(FormatParameterList* list, const FormatParameter* params,
                              uint32_t count, uint32_t size) {
  if (!params) count = 0;
  uint64_t needed = ListSize(params, count);
  if (needed > kLargestList) return static_cast<int32_t>(kLargestList);
  if (list == nullptr || size < needed) return static_cast<int32_t>(needed);
  uint8_t* block = reinterpret_cast<uint8_t*>(list);
  memset(block, 0, kListHeader);
  Store(block, count);
  uint8_t* records = block + kListHeader;
  Flattener(records + sizeof(FormatParameter) * static_cast<size_t>(count))
      .Records(params, count, records);
  return static_cast<int32_t>(needed);
}
