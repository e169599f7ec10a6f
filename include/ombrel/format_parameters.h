// Format parameter lists: typed parameter descriptors exchanged with the
// host, and their flattening into one self-contained block.
//
// Records hold native pointers. In a flattened list the records of the top
// level sit at their natural alignment (FormatParameterList::params); every
// payload behind them (names, value arrays, nested records) follows the one
// before it without padding, so read payloads with memcpy.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

struct FormatParameter {
  uint32_t id;
  // Elements of the value (bytes for types 1 and 11).
  uint32_t count;
  // 1..11, see ombrel::FormatParameterType.
  uint32_t type;
  // Types 6 and 7: the extra value (4 or 8 bytes). Other types: the current
  // element inside the value array. May be null.
  void* current;
  // The value array; may be null.
  void* value;
  // NUL-terminated UTF-16 name; may be null.
  const char16_t* name;
};

namespace ombrel {

enum FormatParameterType : uint32_t {
  kFormatBytes = 1,         // uint8_t[count]
  kFormatStrings = 2,       // const char16_t*[count]
  kFormatWords = 3,         // uint16_t[count]
  kFormatDWords = 4,        // uint32_t[count]
  kFormatQWords = 5,        // uint64_t[count]
  kFormatQWordsExtra = 6,   // 8-byte elements, 4-byte extra value
  kFormatOWordsExtra = 7,   // 16-byte elements, 8-byte extra value
  kFormatNamedValues = 8,   // FormatParameterString[count]
  kFormatGroups = 9,        // FormatParameterGroup[count]
  kFormatNamedGroups = 10,  // FormatParameterNamedGroup[count]
  kFormatRawBytes = 11,     // uint8_t[count]
};

// Element of a type 8 value.
struct FormatParameterString {
  uint32_t value;
  const char16_t* text;
};

// Element of a type 9 value: a nested array of `count` records.
struct FormatParameterGroup {
  uint32_t value;
  uint32_t count;
  FormatParameter* params;
};

// Element of a type 10 value: a nested array and a string.
struct FormatParameterNamedGroup {
  uint32_t value;
  uint32_t count;
  FormatParameter* params;
  const char16_t* text;
};

}  // namespace ombrel

// A flattened list: count, the count records, then the payload area.
struct FormatParameterList {
  uint32_t count;
  FormatParameter params[1];
};

// Bytes the flattened list of `params` needs. When `list` is not null and
// `size` is at least that, the list is written there. Lists that would need
// more than 2^31 - 1 bytes are never written (the result is then
// 0x7FFFFFFF).
OMBREL_API int32_t Fill_FormatParameters(FormatParameterList* list, const FormatParameter* params,
                                         uint32_t count, uint32_t size);
