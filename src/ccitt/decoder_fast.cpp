// The fast paths of the row decoders: while whole codes are buffered, the
// codes of a row are read with table lookups in a loop that keeps the hot
// fields in locals. Each step does exactly what the bit-by-bit row decoders
// in decoder.cpp do; anything out of the ordinary (an EOL, an invalid code,
// fewer than three bytes left, a run list that must grow and cannot) stops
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

// The decoder's hot state, in locals.
struct Hot {
  const uint8_t* in;
  uint32_t inSize, bytePos, bitOffset;
  uint32_t columns, position, pending, colour, eolCount, step;
  const CodeNode* tree;
  const ombrel::LookupEntry* table;
  uint32_t* runs;
  uint32_t runCount, runCapacity;

  // The value of the code at the position, from a 13-bit lookup; false
  // when fewer than three bytes are left or the code is an EOL or invalid.
  bool Peek(uint32_t* value, uint32_t* bits) const {
    uint32_t window;
    const uint8_t* p = in + bytePos;
    if (bytePos + 4 <= inSize) {
      std::memcpy(&window, p, 4);
      window = __builtin_bswap32(window) >> 8;
    } else if (bytePos + 3 <= inSize) {
      window = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    } else {
      return false;
    }
    uint32_t index = (window >> (24 - ombrel::kLookupBits - bitOffset)) & ((1u << ombrel::kLookupBits) - 1);
    const ombrel::LookupEntry e = table[index];
    if (e.value == kInnerNode || e.value == kEolCode) return false;
    *value = e.value;
    *bits = e.bits;
    return true;
  }
  void Consume(uint32_t bits) {
    uint32_t offset = bitOffset + bits;
    bytePos += offset >> 3;
    bitOffset = offset & 7;
  }
  void Append(uint32_t run) { runs[runCount++] = run; }
  void SetTree(const CodeNode* root) {
    tree = root;
    table = ombrel::LookupTableFor(root);
  }
};

}  // namespace

// One-dimensional rows. True with *result when the row is complete.
bool DSCCITTCodec::FastRunCodes(StateDecCCITT* result) {
  Hot h{m_in.m_buffer, m_in.m_size, m_in.m_bytePos, m_in.m_bitOffset, m_columns, m_position,
        m_pendingRun, m_colour, m_eolCount, m_rowStep, m_tree, ombrel::LookupTableFor(m_tree), nullptr, 0, 0};
  bool complete = false;
  h.runs = m_current->Data();
  h.runCount = m_current->Size();
  h.runCapacity = m_current->Capacity();
  for (;;) {
    if (h.runCount + 4 > h.runCapacity) {
      m_current->SetSize(h.runCount);
      if (!m_current->Grow()) {
        m_outOfMemory = true;
        break;
      }
      h.runs = m_current->Data();
      h.runCapacity = m_current->Capacity();
    }
    uint32_t value, bits;
    if (!h.Peek(&value, &bits)) break;
    h.Consume(bits);
    h.eolCount = 0;
    if (value < 64) {
      h.pending += value;
      h.step = 0;
      if (h.position + h.pending >= h.columns) {
        h.pending = h.columns - h.position;
        h.step = 3;
      }
      h.Append(h.pending);
      h.position += h.pending;
      h.pending = 0;
      h.colour = h.colour == 1 ? 0 : 1;
      h.SetTree(h.colour ? kWhiteTree : kBlackTree);
      if (h.step == 3) {
        h.step = 0;
        if (h.position < h.columns) {
          h.Append(h.columns - h.position);
          h.position = h.columns;
        }
        h.Append(0);
        complete = true;
      }
    } else {
      h.pending += value;
      h.step = 1;
    }
    if (complete) break;
  }
  m_current->SetSize(h.runCount);
  m_in.m_bytePos = h.bytePos;
  m_in.m_bitOffset = h.bitOffset;
  m_position = h.position;
  m_pendingRun = h.pending;
  m_colour = h.colour;
  m_eolCount = h.eolCount;
  m_rowStep = h.step;
  m_tree = m_node = h.tree;
  *result = sdRowComplete;
  return complete;
}

// Two-dimensional rows: mode codes and the run pairs of horizontal mode.
bool DSCCITTCodec::FastModeCodes(StateDecCCITT* result) {
  Hot h{m_in.m_buffer, m_in.m_size, m_in.m_bytePos, m_in.m_bitOffset, m_columns, m_position,
        m_pendingRun, m_colour, m_eolCount, m_rowStep, m_tree, ombrel::LookupTableFor(m_tree), nullptr, 0, 0};
  const uint32_t* ref = m_reference->Data();
  const uint32_t refSize = m_reference->Size();
  uint32_t refIndex = m_refIndex, refPos = m_refPosition, due = m_horizRunsDue;
  const uint32_t columns = m_columns;
  auto advance = [&] {
    refPos = refIndex < refSize ? ref[refIndex] + refPos : columns;
    ++refIndex;
  };
  auto refAt = [&](uint32_t i) { return i < refSize ? ref[i] : 0u; };
  // Moves on by pairs until the reference lies right of a0.
  auto search = [&](uint32_t a0) {
    do {
      if (refPos >= columns) break;
      advance();
      advance();
    } while (refPos <= a0);
  };
  bool complete = false;
  h.runs = m_current->Data();
  h.runCount = m_current->Size();
  h.runCapacity = m_current->Capacity();
  for (;;) {
    if (h.runCount + 4 > h.runCapacity) {
      m_current->SetSize(h.runCount);
      if (!m_current->Grow()) {
        m_outOfMemory = true;
        break;
      }
      h.runs = m_current->Data();
      h.runCapacity = m_current->Capacity();
    }
    uint32_t value, bits;
    if (!h.Peek(&value, &bits)) break;
    h.Consume(bits);
    if (due > 0) {
      if (value < 64) {
        h.pending += value;
        --due;
        h.step = 0;
        h.SetTree(due == 0 ? kModeTree : h.colour == 1 ? kBlackTree : kWhiteTree);
        if (h.position + h.pending >= columns) {
          h.pending = columns - h.position;
          if (due == 0) h.step = 3;
        }
        h.Append(h.pending);
        h.position += h.pending;
        h.pending = 0;
        h.colour = h.colour == 1 ? 0 : 1;
      } else {
        h.eolCount = 0;
        h.pending += value;
        h.step = 1;
      }
    } else {
      h.eolCount = 0;
      const uint32_t a0 = h.position + h.pending;
      if (value == ombrel::kModeHorizontal) {
        h.step = 0;
        due = 2;
        h.SetTree(h.colour == 1 ? kWhiteTree : kBlackTree);
      } else if (value == ombrel::kModePass) {
        if (refIndex != 0 && refPos - refAt(refIndex - 1) > h.position) {
          --refIndex;
          refPos -= refAt(refIndex);
        } else {
          advance();
        }
        if (!(refIndex != 0 && refPos == 0 && h.position == 0) && refPos <= a0) search(a0);
        advance();  // b2
        h.pending = refPos - h.position;
        h.step = 0;
        if (refPos >= columns) {
          h.Append(columns - h.position);
          h.position = columns;
          h.pending = 0;
          h.step = 3;
        }
      } else {
        const int32_t d = static_cast<int32_t>(value) - 5;
        advance();
        if (h.runCount != 0 && refPos <= a0) search(a0);
        h.step = 0;
        if (refPos >= columns) {
          refPos = columns;
          if (static_cast<int64_t>(columns) + d < static_cast<int64_t>(h.position)) {
            h.step = 3;
            h.position = columns + d;
          }
        }
        h.pending = refPos - h.position + d;
        if (d < 0 && refIndex > 1) {
          --refIndex;
          refPos -= refAt(refIndex);
          --refIndex;
          refPos -= refAt(refIndex);
        }
        if (h.position + h.pending >= columns) {
          h.pending = columns - h.position;
          h.step = 3;
        }
        h.Append(h.pending);
        h.position += h.pending;
        h.pending = 0;
        h.colour = h.colour == 1 ? 0 : 1;
      }
    }
    if (h.step == 3) {
      h.step = 0;
      if (h.position < columns) {
        h.Append(columns - h.position);
        h.position = columns;
      }
      h.Append(0);
      complete = true;
    }
    if (complete) break;
  }
  m_current->SetSize(h.runCount);
  m_in.m_bytePos = h.bytePos;
  m_in.m_bitOffset = h.bitOffset;
  m_position = h.position;
  m_pendingRun = h.pending;
  m_colour = h.colour;
  m_eolCount = h.eolCount;
  m_rowStep = h.step;
  m_tree = m_node = h.tree;
  m_refIndex = refIndex;
  m_refPosition = refPos;
  m_horizRunsDue = due;
  *result = sdRowComplete;
  return complete;
}
