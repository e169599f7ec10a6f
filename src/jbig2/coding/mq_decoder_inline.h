// The inner steps of the arithmetic decoder (T.88 E.3.2-E.3.4), inline so
// that the region decoders can run them on a local copy of the decoder
// state, which the compiler keeps in registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/mq_decoder.h"
#include "jbig2/coding/qe_table.h"

namespace ombrel {
namespace jbig2 {

// One row of T.88 Table E.1, indexed by the whole context byte: the MPS
// bit is folded into the next-state bytes, so a transition is one store.
struct QeEntry {
  uint16_t qe;
  uint8_t mpsNext;  // context byte after an MPS renormalisation
  uint8_t lpsNext;  // context byte after an LPS (MPS flipped when SWITCH)
};

struct QeTable {
  QeEntry entries[256];
};

constexpr QeTable BuildQeTable() {
  QeTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    const QeTransition& t = kQeTransitions.byContext[byte];
    table.entries[byte] = QeEntry{t.qe, t.mpsNext, t.lpsNext};
  }
  return table;
}

inline constexpr QeTable kQeTable = BuildQeTable();

// BYTEIN (T.88 Figure E.19). A 0xFF followed by a byte above 0x8F is a
// marker: the decoder then stays on it and feeds 1 bits. Past the end of the
// data every byte reads as 0xFF, so a cut stream behaves like a marker.
inline void ArithByteIn(ArithDecoder& d) {
  const uint8_t b = d.position < d.size ? d.data[d.position] : 0xFF;
  if (b == 0xFF) {
    const uint8_t b1 = d.position + 1 < d.size ? d.data[d.position + 1] : 0xFF;
    if (b1 > 0x8F) {
      d.c += 0xFF00;
      d.ct = 8;
      ++d.fill;
    } else {
      ++d.position;
      d.c += static_cast<uint32_t>(b1) << 9;
      d.ct = 7;
    }
  } else {
    ++d.position;
    const uint8_t next = d.position < d.size ? d.data[d.position] : 0xFF;
    d.c += static_cast<uint32_t>(next) << 8;
    d.ct = 8;
  }
}

// RENORMD (T.88 Figure E.18), shifting by the leading zeros of A at once
// rather than bit by bit; a byte is read whenever CT runs out on the way.
inline void ArithRenormalise(ArithDecoder& d) {
  int32_t shift = __builtin_clz(d.a) - 16;  // A is never 0 here
  while (shift > d.ct) {
    d.a <<= d.ct;
    d.c <<= d.ct;
    shift -= d.ct;
    ArithByteIn(d);  // sets CT to 7 or 8
  }
  d.a <<= shift;
  d.c <<= shift;
  d.ct -= shift;
}

// DECODE (T.88 Figure E.16) with MPS_EXCHANGE and LPS_EXCHANGE.
inline int ArithDecodeBit(ArithDecoder& d, uint8_t* cx) {
  const uint8_t state = *cx;
  const QeEntry& e = kQeTable.entries[state];
  const uint32_t qe = e.qe;
  const int mps = state >> 7;
  int bit;
  d.a -= qe;
  if ((d.c >> 16) >= qe) {
    d.c -= qe << 16;
    if (d.a & 0x8000) return mps;
    if (d.a < qe) {
      bit = mps ^ 1;
      *cx = e.lpsNext;
    } else {
      bit = mps;
      *cx = e.mpsNext;
    }
  } else {
    if (d.a < qe) {
      bit = mps;
      *cx = e.mpsNext;
    } else {
      bit = mps ^ 1;
      *cx = e.lpsNext;
    }
    d.a = qe;
  }
  ArithRenormalise(d);
  return bit;
}

// Table E.1 again, one 8-byte step per context byte, each field at a place
// of its own so that the hot path reads Qe and Qe << 16 directly.
struct QeStep {
  uint32_t qeHigh;  // Qe << 16, to compare and subtract with C
  uint16_t qe;
  uint8_t lpsNext;  // the context byte after an LPS
  uint8_t mpsNext;  // after an MPS renormalisation
};

struct QeStepTable {
  QeStep steps[256];
  uint8_t qeShift[256];  // the renormalisation shift of A = Qe
};

constexpr QeStepTable BuildQeStepTable() {
  QeStepTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    const QeEntry& e = kQeTable.entries[byte];
    table.steps[byte] = QeStep{uint32_t{e.qe} << 16, e.qe, e.lpsNext, e.mpsNext};
    table.qeShift[byte] = kQeTransitions.byContext[byte].qeShift;
  }
  return table;
}

inline constexpr QeStepTable kQeSteps = BuildQeStepTable();

// The hot state of the decoder as a region decoder keeps it for a whole
// region: C, A, CT and a pointer to the byte in B, all in registers. The
// steps are those of ArithDecodeBit, decision for decision.
struct ArithLocal {
  uint32_t c;
  uint32_t a;
  int32_t ct;
  const uint8_t* p;  // the byte in B
  const uint8_t* end;
  const uint8_t* begin;
  uint32_t fill;

  explicit ArithLocal(const ArithDecoder& d)
      : c(d.c), a(d.a), ct(d.ct), p(d.data + d.position), end(d.data + d.size), begin(d.data),
        fill(d.fill) {}
  void Store(ArithDecoder* d) const {
    d->c = c;
    d->a = a;
    d->ct = ct;
    d->position = static_cast<size_t>(p - begin);
    d->fill = fill;
  }
  bool Exhausted() const { return fill > ArithDecoder::kFillAllowance; }

  // BYTEIN, as ArithByteIn.
  void ByteIn() {
    if (end - p > 1) {
      if (p[0] != 0xFF) {
        ++p;
        c += uint32_t{p[0]} << 8;
        ct = 8;
        return;
      }
      if (p[1] <= 0x8F) {
        ++p;
        c += uint32_t{p[0]} << 9;
        ct = 7;
        return;
      }
    } else if (p < end && p[0] != 0xFF) {
      ++p;  // now at the end: the next byte reads as 0xFF
      c += 0xFF00;
      ct = 8;
      return;
    }
    c += 0xFF00;  // a marker, or past the end
    ct = 8;
    ++fill;
  }

  // RENORMD for a shift of A of 1..15 bits.
  void Renormalise(int32_t shift) {
    while (shift > ct) {
      a <<= ct;
      c <<= ct;
      shift -= ct;
      ByteIn();
    }
    a <<= shift;
    c <<= shift;
    ct -= shift;
  }

  // DECODE with branches on the decision: quick where the contexts are
  // well predicted.
  uint32_t DecodeBit(uint8_t* cx) { return DecodeBit(cx, *cx); }

  // The same with the context byte already read (state == *cx).
  uint32_t DecodeBit(uint8_t* cx, uint32_t state) {
    const QeStep& step = kQeSteps.steps[state];
    const uint32_t qe = step.qe;
    const uint32_t qeHigh = step.qeHigh;
    const uint32_t mps = state >> 7;
    uint32_t bit;
    int32_t shift;
    a -= qe;
    if (c >= qeHigh) {
      c -= qeHigh;
      if (a & 0x8000) return mps;
      const bool lps = a < qe;
      bit = mps ^ lps;
      *cx = lps ? step.lpsNext : step.mpsNext;
      // A was at least 0x8000 and Qe is at most 0x5601: A - Qe is at least
      // 0x29FF, one or two shifts from normalised.
      shift = a < 0x4000 ? 2 : 1;
    } else {
      const bool lps = a >= qe;
      bit = mps ^ lps;
      *cx = lps ? step.lpsNext : step.mpsNext;
      a = qe;
      shift = kQeSteps.qeShift[state];
    }
    Renormalise(shift);
    return bit;
  }
};

}  // namespace jbig2
}  // namespace ombrel
