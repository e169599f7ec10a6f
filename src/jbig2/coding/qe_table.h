// T.88 Table E.1, the probability estimation of the arithmetic coder: one
// row per state with Qe, the next states after an MPS and an LPS, and the
// SWITCH flag, and the same by whole context byte, from which the decoder and
// the encoder derive their own lookup layouts at compile time.
#pragma once

#include <cstdint>

namespace ombrel {
namespace jbig2 {

struct QeRow {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switchMps;
};

constexpr QeRow kQeRows[47] = {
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

// The shift that brings A = v (below 0x8000 only for v = Qe) back to
// 0x8000 or more.
constexpr uint8_t LeadingZeros16(uint32_t v) {
  uint8_t n = 0;
  while (!(v & 0x8000)) {
    v <<= 1;
    ++n;
  }
  return n;
}

// The rows by whole context byte (bit 7 the MPS, bits 6-0 the state index):
// Qe, the context byte after an MPS and after an LPS (the MPS flipped where
// SWITCH is 1), and the renormalisation shift of A = Qe. Indexes 47..127
// never arise from cleared contexts; they behave as 0. The decoder's and the
// encoder's lookup layouts are copies of this one table.
struct QeTransition {
  uint16_t qe;
  uint8_t mpsNext;
  uint8_t lpsNext;
  uint8_t qeShift;
};

struct QeTransitions {
  QeTransition byContext[256];
};

constexpr QeTransitions BuildQeTransitions() {
  QeTransitions table{};
  for (int byte = 0; byte < 256; ++byte) {
    const int index = (byte & 0x7F) < 47 ? (byte & 0x7F) : 0;
    const QeRow& row = kQeRows[index];
    const int mps = byte & 0x80;
    const int lpsMps = row.switchMps ? mps ^ 0x80 : mps;
    table.byContext[byte] = QeTransition{row.qe, static_cast<uint8_t>(row.nmps | mps),
                                         static_cast<uint8_t>(row.nlps | lpsMps),
                                         LeadingZeros16(row.qe)};
  }
  return table;
}

inline constexpr QeTransitions kQeTransitions = BuildQeTransitions();

}  // namespace jbig2
}  // namespace ombrel
