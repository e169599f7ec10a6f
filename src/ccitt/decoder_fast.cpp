// The fast paths of the row decoders: while whole codes are buffered, the
// codes of a row are read with table lookups in a loop that keeps the hot
// fields in locals. Each step does exactly what the bit-by-bit row decoders
// in decoder.cpp do; anything out of the ordinary (an EOL, an invalid code,
// fewer than eight bytes left, a run list that must grow and cannot) stops
// the loop with every field stored, and the row decoder goes on from there.
#include <cstring>

#include "ccitt/code_tables.h"
#include "ombrel/ccitt.h"

using ombrel::CodeNode;
using ombrel::kBlackTree;
using ombrel::kEolCode;
using ombrel::kInnerNode;
using ombrel::kModeTree;
using ombrel::kWhiteTree;

namespace {

// A bit reader over the input buffer with a 64-bit register: the next 13
// bits are at hand without a memory access per code. It stops (Fill gives
// false) when fewer than 8 bytes are left; the row decoders read the rest.
struct BitWindow {
  const uint8_t* in;
  uint32_t size;
  uint64_t end;       // bit position (from the buffer start) just past the window
  uint64_t bits = 0;  // left-aligned
  uint32_t count = 0;

  // Bit position of the next unread bit.
  uint64_t Position() const { return end - count; }
  bool Fill() {
    if (count >= ombrel::kLookupBits) return true;
    const uint64_t position = Position();
    const uint64_t byte = position >> 3;
    if (byte + 8 > size) return false;
    uint64_t word;
    std::memcpy(&word, in + byte, 8);
    bits = __builtin_bswap64(word) << (position & 7);
    count = 64 - static_cast<uint32_t>(position & 7);
    end = byte * 8 + 64;
    return true;
  }
  uint32_t Peek13() const { return static_cast<uint32_t>(bits >> (64 - ombrel::kLookupBits)); }
  void Consume(uint32_t n) {
    bits <<= n;
    count -= n;
  }
};

}  // namespace

// One-dimensional rows. True with *result when the row is complete.
bool DSCCITTCodec::FastRunCodes(StateDecCCITT* result) {
  BitWindow reader{m_in.m_buffer, m_in.m_size, uint64_t{m_in.m_bytePos} * 8 + m_in.m_bitOffset};
  const uint32_t columns = m_columns;
  uint32_t position = m_position, pending = m_pendingRun, colour = m_colour;
  uint32_t eolCount = m_eolCount, step = m_rowStep;
  const CodeNode* tree = m_tree;
  const ombrel::LookupEntry* table = ombrel::LookupTableFor(tree);
  const ombrel::LookupEntry* shortTable = ombrel::ShortTableFor(tree);
  // White, black and mode tree with their tables, chosen by index.
  const CodeNode* const trees[3] = {kWhiteTree, kBlackTree, kModeTree};
  const ombrel::LookupEntry* const tables[3] = {ombrel::kLookupTables.white, ombrel::kLookupTables.black,
                                                ombrel::kLookupTables.mode};
  const ombrel::LookupEntry* const shorts[3] = {ombrel::kLookupTables.shortWhite,
                                                ombrel::kLookupTables.shortBlack,
                                                ombrel::kLookupTables.shortMode};
  auto use = [&](int t) {
    tree = trees[t];
    table = tables[t];
    shortTable = shorts[t];
  };
  uint32_t* runs = m_current->Data();
  uint32_t runCount = m_current->Size(), runCapacity = m_current->Capacity();
  bool complete = false;
  for (;;) {
    if (runCount + 4 > runCapacity) {
      m_current->SetSize(runCount);
      if (!m_current->Grow()) {
        m_outOfMemory = true;
        break;
      }
      runs = m_current->Data();
      runCapacity = m_current->Capacity();
    }
    if (!reader.Fill()) break;
    const uint32_t index = reader.Peek13();
    ombrel::LookupEntry e = shortTable[index >> (ombrel::kLookupBits - ombrel::kShortBits)];
    if (e.bits == 0) e = table[index];
    const uint32_t value = e.value;
    if (value == kInnerNode || value == kEolCode) break;
    reader.Consume(e.bits);
    eolCount = 0;
    if (value >= 64) {  // make-up code: the terminating code follows
      pending += value;
      step = 1;
      continue;
    }
    pending += value;
    step = 0;
    if (position + pending >= columns) {
      pending = columns - position;
      step = 3;
    }
    runs[runCount++] = pending;
    position += pending;
    pending = 0;
    colour ^= 1;
    use(colour ? 0 : 1);
    if (step == 3) {
      step = 0;
      if (position < columns) {
        runs[runCount++] = columns - position;
        position = columns;
      }
      runs[runCount++] = 0;
      complete = true;
      break;
    }
  }
  m_current->SetSize(runCount);
  m_in.m_bytePos = static_cast<uint32_t>(reader.Position() >> 3);
  m_in.m_bitOffset = static_cast<uint32_t>(reader.Position() & 7);
  m_position = position;
  m_pendingRun = pending;
  m_colour = colour;
  m_eolCount = eolCount;
  m_rowStep = step;
  m_tree = m_node = tree;
  *result = sdRowComplete;
  return complete;
}

// Two-dimensional rows: mode codes and the run pairs of horizontal mode.
bool DSCCITTCodec::FastModeCodes(StateDecCCITT* result) {
  BitWindow reader{m_in.m_buffer, m_in.m_size, uint64_t{m_in.m_bytePos} * 8 + m_in.m_bitOffset};
  const uint32_t columns = m_columns;
  uint32_t position = m_position, pending = m_pendingRun, colour = m_colour;
  uint32_t eolCount = m_eolCount, step = m_rowStep, due = m_horizRunsDue;
  // White, black and mode tree with their tables, chosen by index.
  const CodeNode* const trees[3] = {kWhiteTree, kBlackTree, kModeTree};
  const ombrel::LookupEntry* const tables[3] = {ombrel::kLookupTables.white, ombrel::kLookupTables.black,
                                                ombrel::kLookupTables.mode};
  const ombrel::LookupEntry* const shorts[3] = {ombrel::kLookupTables.shortWhite,
                                                ombrel::kLookupTables.shortBlack,
                                                ombrel::kLookupTables.shortMode};
  uint32_t t = m_tree == kWhiteTree ? 0 : m_tree == kBlackTree ? 1 : 2;
  const ombrel::LookupEntry* shortTable = shorts[t];
  const uint32_t* const ref = m_reference->Data();
  const uint32_t refSize = m_reference->Size();
  uint32_t refIndex = m_refIndex, refPos = m_refPosition;
  uint32_t* runs = m_current->Data();
  uint32_t runCount = m_current->Size(), runCapacity = m_current->Capacity();
  bool complete = false;

  // The next changing element of the reference row (the row's end beyond it).
  auto advance = [&]() {
    refPos = refIndex < refSize ? ref[refIndex] + refPos : columns;
    ++refIndex;
  };
  auto refAt = [&](uint32_t i) { return i < refSize ? ref[i] : 0u; };
  // Moves on by pairs of changing elements until one lies right of a0.
  auto search = [&](uint32_t a0) {
    while (refPos < columns) {
      if (refIndex + 1 < refSize) {
        refPos += ref[refIndex] + ref[refIndex + 1];
        refIndex += 2;
      } else {
        advance();
        advance();
      }
      if (refPos > a0) break;
    }
  };

  for (;;) {
    if (runCount + 4 > runCapacity) {
      m_current->SetSize(runCount);
      if (!m_current->Grow()) {
        m_outOfMemory = true;
        break;
      }
      runs = m_current->Data();
      runCapacity = m_current->Capacity();
    }
    // The next code from a 13-bit lookup.
    if (!reader.Fill()) break;
    const uint32_t index = reader.Peek13();
    ombrel::LookupEntry e = shortTable[index >> (ombrel::kLookupBits - ombrel::kShortBits)];
    if (e.bits == 0) e = tables[t][index];
    const uint32_t value = e.value;
    static_assert(kEolCode > kInnerNode, "the two stop values are the largest");
    if (value >= kInnerNode) break;
    reader.Consume(e.bits);

    if (due > 0) {
      if (value < 64) {
        pending += value;
        --due;
        step = 0;
        t = due == 0 ? 2 : colour == 1 ? 1 : 0;
        shortTable = shorts[t];
        if (position + pending >= columns) {
          pending = columns - position;
          if (due == 0) step = 3;
        }
        runs[runCount++] = pending;
        position += pending;
        pending = 0;
        colour ^= 1;
      } else {
        eolCount = 0;
        pending += value;
        step = 1;
      }
    } else {
      eolCount = 0;
      const uint32_t a0 = position + pending;
      if (value >= 2) {  // vertical: a1 - b1 = value - 5
        const int32_t d = static_cast<int32_t>(value) - 5;
        advance();
        if (runCount != 0 && refPos <= a0) search(a0);
        step = 0;
        if (refPos >= columns) {
          refPos = columns;
          if (static_cast<int64_t>(columns) + d < static_cast<int64_t>(position)) {
            step = 3;
            position = columns + d;
          }
        }
        pending = refPos - position + d;
        if (d < 0 && refIndex > 1) {
          if (refIndex <= refSize) {
            refPos -= ref[refIndex - 1] + ref[refIndex - 2];
            refIndex -= 2;
          } else {
            --refIndex;
            refPos -= refAt(refIndex);
            --refIndex;
            refPos -= refAt(refIndex);
          }
        }
        if (position + pending >= columns) {
          pending = columns - position;
          step = 3;
        }
        runs[runCount++] = pending;
        position += pending;
        pending = 0;
        colour ^= 1;
      } else if (value == ombrel::kModeHorizontal) {
        step = 0;
        due = 2;
        t = colour == 1 ? 0 : 1;
        shortTable = shorts[t];
      } else {  // pass
        if (refIndex != 0 && refPos - refAt(refIndex - 1) > position) {
          --refIndex;
          refPos -= refAt(refIndex);
        } else {
          advance();
        }
        if (!(refIndex != 0 && refPos == 0 && position == 0) && refPos <= a0) search(a0);
        advance();  // b2
        pending = refPos - position;
        step = 0;
        if (refPos >= columns) {
          runs[runCount++] = columns - position;
          position = columns;
          pending = 0;
          step = 3;
        }
      }
    }
    if (step == 3) {
      step = 0;
      if (position < columns) {
        runs[runCount++] = columns - position;
        position = columns;
      }
      runs[runCount++] = 0;
      complete = true;
      break;
    }
  }
  m_current->SetSize(runCount);
  m_in.m_bytePos = static_cast<uint32_t>(reader.Position() >> 3);
  m_in.m_bitOffset = static_cast<uint32_t>(reader.Position() & 7);
  m_position = position;
  m_pendingRun = pending;
  m_colour = colour;
  m_eolCount = eolCount;
  m_rowStep = step;
  m_tree = m_node = trees[t];
  m_refIndex = refIndex;
  m_refPosition = refPos;
  m_horizRunsDue = due;
  *result = sdRowComplete;
  return complete;
}
