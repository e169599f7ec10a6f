// The MQ encoder's per-decision step (T.88 E.2.2-E.2.6) as an inline
// function over registers held in locals, so that the generic region loop
// keeps A, C and CT in machine registers. MQEncoder::Encode is this step on
// the encoder's own fields.
#pragma once

#include <cstdint>

#include "mq_encoder.h"

namespace ombrel {
namespace jbig2 {

// One row of T.88 Table E.1: Qe, and the transitions stored as XOR masks to
// apply to the context byte (state index ^ next index; the LPS mask carries
// the MPS switch in bit 7).
struct MQState {
  uint16_t qe;
  uint8_t mpsXor;
  uint8_t lpsXor;
};

namespace mq_table {
// Table E.1: Qe, NMPS, NLPS, SWITCH.
struct Row {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switchMps;
};
constexpr Row kRows[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

struct Table {
  MQState states[47];
};

constexpr Table Build() {
  Table table{};
  for (int i = 0; i < 47; ++i) {
    table.states[i].qe = kRows[i].qe;
    table.states[i].mpsXor = static_cast<uint8_t>(i ^ kRows[i].nmps);
    table.states[i].lpsXor = static_cast<uint8_t>((i ^ kRows[i].nlps) | (kRows[i].switchMps << 7));
  }
  return table;
}
}  // namespace mq_table

inline constexpr mq_table::Table kMQTable = mq_table::Build();

// The coder's registers, copied out of an MQEncoder for a fast loop and
// stored back afterwards.
struct MQRegisters {
  uint32_t a;
  uint32_t c;
  uint32_t ct;
};

// BYTEOUT (T.88 Figure E.9). Out of line: it runs about once per eight
// renormalisation shifts. Takes and returns the registers by value so that
// the caller's copies never need an address.
MQRegisters MQByteOut(MQEncoder& encoder, MQRegisters r);

// ENCODE with CODEMPS / CODELPS and RENORME (T.88 Figures E.3-E.8).
inline void MQEncodeBit(MQEncoder& encoder, MQRegisters& r, int bit, uint8_t* cx) {
  const uint8_t context = *cx;
  const MQState& state = kMQTable.states[context & 0x7F];
  const uint32_t qe = state.qe;
  r.a -= qe;
  if (static_cast<int>(context >> 7) == bit) {
    if (r.a & 0x8000) {
      r.c += qe;
      return;
    }
    // Conditional exchange: the LPS sub-interval is the larger one.
    if (r.a < qe)
      r.a = qe;
    else
      r.c += qe;
    *cx = static_cast<uint8_t>(context ^ state.mpsXor);
  } else {
    if (r.a < qe)
      r.c += qe;
    else
      r.a = qe;
    *cx = static_cast<uint8_t>(context ^ state.lpsXor);
  }
  do {
    r.a <<= 1;
    r.c <<= 1;
    if (--r.ct == 0) r = MQByteOut(encoder, r);
  } while (!(r.a & 0x8000));
}

}  // namespace jbig2
}  // namespace ombrel
