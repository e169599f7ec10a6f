// The MQ encoder's per-decision step (T.88 E.2.2-E.2.6) in two forms:
// MQEncodeBit, the straightforward one that MQEncoder::Encode runs on the
// encoder's own fields, and MQLocal, the coder of the region loops, which
// keeps A, C, CT and its write position in machine registers for a whole
// region and must give the same bytes decision for decision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/mq_encoder.h"
#include "jbig2/coding/qe_table.h"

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
// Indexed by the state bits of a context byte; indexes 47..127 never arise
// from cleared contexts and behave as index 0.
struct Table {
  MQState states[128];
};

constexpr Table Build() {
  Table table{};
  for (int i = 0; i < 128; ++i) {  // the context bytes with MPS 0
    const QeTransition& t = kQeTransitions.byContext[i];
    table.states[i].qe = t.qe;
    table.states[i].mpsXor = static_cast<uint8_t>(i ^ t.mpsNext);
    table.states[i].lpsXor = static_cast<uint8_t>(i ^ t.lpsNext);
  }
  return table;
}

// The same rows by whole context byte, the MPS folded into the next bytes:
// one load gives Qe and both transitions.
struct Step {
  uint16_t qe;
  uint8_t mpsNext;  // the context byte after an MPS renormalisation
  uint8_t lpsNext;  // after an LPS (MPS flipped where SWITCH is 1)
  uint8_t qeShift;  // the renormalisation shift of A = Qe
  uint8_t unused[3];
};


struct StepTable {
  Step steps[256];
};

constexpr StepTable BuildSteps() {
  StepTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    const QeTransition& t = kQeTransitions.byContext[byte];
    table.steps[byte] = Step{t.qe, t.mpsNext, t.lpsNext, t.qeShift, {0, 0, 0}};
  }
  return table;
}
}  // namespace mq_table

inline constexpr mq_table::Table kMQTable = mq_table::Build();
inline constexpr mq_table::StepTable kMQSteps = mq_table::BuildSteps();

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

// Coded bytes on their way from an MQLocal to the encoder's output, in the
// frame of the region loop.
constexpr size_t kMQStageSize = 4096;
struct MQStage {
  explicit MQStage(MQEncoder& e) : encoder(&e), end(bytes + kMQStageSize) {}
  MQStage(const MQStage&) = delete;
  MQStage& operator=(const MQStage&) = delete;
  MQEncoder* encoder;
  uint8_t* end;
  uint8_t bytes[kMQStageSize];
};

// Moves the staged bytes bytes[1] .. p[-1] to the encoder's output, bytes[0]
// back onto the output's last byte (a carry may have reached it), and starts
// the stage again with the last byte as bytes[0]; returns bytes + 1.
uint8_t* MQSpill(MQStage& stage, uint8_t* p);

// The coder's state for a region loop: A, C, CT and the write position in
// the stage, so that a byte out is a plain store. p[-1] is always T.88's
// byte B: the output's last byte when nothing is staged yet, and a 0 that
// no carry can reach when the output is empty. Between construction and
// Store nothing else may write to the encoder's output.
struct MQLocal {
  uint32_t a;
  uint32_t c;
  int32_t ct;
  uint8_t* p;
  MQStage* stage;

  explicit MQLocal(MQStage* s)
      : a(s->encoder->a), c(s->encoder->c), ct(static_cast<int32_t>(s->encoder->ct)),
        p(s->bytes + 1), stage(s) {
    const DJBig2Bytes* out = s->encoder->out;
    s->bytes[0] = out->empty() ? 0 : out->data()[out->size() - 1];
  }
  // Hands the bytes and registers back to the encoder.
  void Store() {
    p = MQSpill(*stage, p);
    MQEncoder* encoder = stage->encoder;
    encoder->a = a;
    encoder->c = c;
    encoder->ct = static_cast<uint32_t>(ct);
  }

  // BYTEOUT (T.88 Figure E.9). A carry into a B of 0xFF cannot happen: the
  // byte after a 0xFF takes only seven bits.
  void ByteOut() {
    if (p == stage->end) p = MQSpill(*stage, p);
    uint8_t& b = p[-1];
    if (b != 0xFF && c >= 0x8000000) {
      ++b;
      c &= 0x7FFFFFF;
    }
    if (b == 0xFF) {
      *p++ = static_cast<uint8_t>(c >> 20);
      c &= 0xFFFFF;
      ct = 7;
    } else {
      *p++ = static_cast<uint8_t>(c >> 19);
      c &= 0x7FFFF;
      ct = 8;
    }
  }

  // RENORME: the shift to normalise A at once, a byte out each time CT runs
  // out on the way.
  void Renormalise() { ShiftOut(__builtin_clz(a) - 16); }  // A is 1..0x7FFF here

  // Shifts A and C left by `shift`, a byte out each time CT runs out.
  void ShiftOut(int32_t shift) {
    while (__builtin_expect(shift >= ct, 0)) {
      a <<= ct;
      c <<= ct;
      shift -= ct;
      ByteOut();
    }
    a <<= shift;
    c <<= shift;
    ct -= shift;
  }

  // ENCODE with the context byte already read (state == *cx).
  void Encode(uint32_t bit, uint8_t* cx, uint32_t state) {
    const mq_table::Step step = kMQSteps.steps[state];
    const uint32_t qe = step.qe;
    a -= qe;
    if (__builtin_expect((state >> 7) == bit && (a & 0x8000), 1)) {
      c += qe;
      return;
    }
    // The rest without branches, as they would be poorly predicted: the
    // masks are all ones where the upper sub-interval (C + Qe, A - Qe) is
    // coded - for an MPS unless the exchange applies, for an LPS when it
    // does - and for an LPS.
    const uint32_t lps = (state >> 7) ^ bit;
    const uint32_t upper = (lps ^ static_cast<uint32_t>(a < qe)) - 1;
    // A - Qe is here below 0x8000 and at least 0x8000 - 0x5601.
    const uint32_t upperShift = 1 + static_cast<uint32_t>(a < 0x4000);
    c += qe & upper;
    a = qe ^ ((a ^ qe) & upper);
    int32_t shift = static_cast<int32_t>(step.qeShift ^ ((upperShift ^ step.qeShift) & upper));
    *cx = static_cast<uint8_t>(step.mpsNext ^ ((step.mpsNext ^ step.lpsNext) & (0u - lps)));
    ShiftOut(shift);
  }
  void Encode(uint32_t bit, uint8_t* cx) { Encode(bit, cx, *cx); }

  // `count` decisions of 0 in context *cx, as that many Encode(0, cx): the
  // MPS decisions that leave A at 0x8000 or more are one subtraction.
  void EncodeZeros(uint8_t* cx, uint64_t count) {
    while (count) {
      const uint32_t state = *cx;
      if (!(state & 0x80)) {
        const uint32_t qe = kMQSteps.steps[state].qe;
        const uint32_t spare = a - 0x8000;
        if (count * qe <= spare) {
          const uint32_t total = static_cast<uint32_t>(count) * qe;
          a -= total;
          c += total;
          return;
        }
        const uint32_t quiet = spare / qe;  // fewer than count
        a -= quiet * qe;
        c += quiet * qe;
        count -= quiet;
      }
      Encode(0, cx, state);
      --count;
    }
  }
};

}  // namespace jbig2
}  // namespace ombrel
