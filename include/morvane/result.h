// Result codes and 64-bit operation results of the host runtime.
//
// A result code is a signed 32-bit value: negative is a failure. Codes made
// by this runtime and by ombrel have the layout 0xSSFFNNNN, SS = 0x82
// (failure), 0x42 (warning) or 0x02 (success), FF = facility, NNNN = number.
//
// Stream operations return a signed 64-bit value: when its high 32 bits are
// negative they are the result code of a failure; otherwise the low 32 bits
// carry the operation's count or value.
#pragma once

#include <cstdint>

typedef int32_t DSResult;

// Builds a code from its unsigned spelling, e.g. DSCode(0x820203EA).
constexpr DSResult DSCode(uint32_t bits) { return static_cast<DSResult>(bits); }

// Codes of the runtime's stream facility (2).
constexpr DSResult DS_E_END_OF_DATA = DSCode(0x820203EA);   // low half: bytes that remain
constexpr DSResult DS_E_IO = DSCode(0x820203E9);            // the system call failed
constexpr DSResult DS_E_SEEK = DSCode(0x820203EB);          // position out of range
constexpr DSResult DS_E_NOT_SUPPORTED = DSCode(0x820203EC); // the stream cannot do this
constexpr DSResult DS_E_NO_MEMORY = DSCode(0x820203ED);     // the stream could not grow
constexpr DSResult DS_E_CLOSED = DSCode(0x820203EE);        // the stream is not open

inline int64_t DSMakeResult(DSResult code, uint32_t value) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32) | value);
}
inline int64_t DSValue(uint32_t value) { return static_cast<int64_t>(value); }
inline DSResult DSHighHalf(int64_t result) {
  return static_cast<DSResult>(static_cast<uint64_t>(result) >> 32);
}
inline uint32_t DSLowHalf(int64_t result) { return static_cast<uint32_t>(result); }
inline bool DSFailed(int64_t result) { return DSHighHalf(result) < 0; }
