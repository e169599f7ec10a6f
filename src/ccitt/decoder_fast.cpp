// The fast paths of the row decoders: while whole codes are buffered, the
// codes of a row are read with table lookups in a loop that keeps the hot
// fields in locals. Each step does exactly what the bit-by-bit row decoders
// in decoder.cpp do; anything out of the ordinary (an EOL, an invalid code,
// a code that lands outside the row, fewer than eight bytes left, a run
// list that must grow and cannot) stops the loop before that code with
// every field stored, and the row decoder goes on from there, so damage is
// counted in one place.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ccitt/code_tables.h"
#include "ccitt/fast_paths.h"
#include "ccitt/codec_state.h"

namespace {
using ombrel::CodeNode;
using ombrel::RowStep;
}  // namespace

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
  // Hands the position back to the bit stream.
  void StoreTo(DSBitStream* stream) const {
    stream->m_bytePos = static_cast<uint32_t>(Position() >> 3);
    stream->m_bitOffset = static_cast<uint32_t>(Position() & 7);
  }
};

// The fast paths' run list is full: it grows by a block, or memory ran out.
inline bool GrowRuns(ombrel::RunList* list, ombrel::CcittWork* work, uint32_t count, uint32_t** runs,
                     uint32_t* capacity) {
  list->SetSize(count);
  if (!list->Grow()) {
    work->outOfMemory = true;
    return false;
  }
  *runs = list->Data();
  *capacity = list->Capacity();
  return true;
}

}  // namespace

// One-dimensional rows. True with *result when the row is complete.
bool DSCCITTCodec::FastRunCodes(StateDecCCITT* result) {
  BitWindow reader{m_in.m_buffer, m_in.m_size, uint64_t{m_in.m_bytePos} * 8 + m_in.m_bitOffset};
  const uint32_t columns = m_columns;
  uint32_t position = m_position, pending = m_pendingRun, colour = m_colour;
  uint32_t eolCount = m_eolCount;
  RowStep step = m_rowStep;
  const CodeNode* tree = m_tree;
  const ombrel::LookupEntry* table = ombrel::LookupTableFor(tree);
  const ombrel::LookupEntry* shortTable = ombrel::ShortTableFor(tree);
  // White, black and mode tree with their tables, chosen by index.
  const CodeNode* const trees[3] = {ombrel::kWhiteTree, ombrel::kBlackTree, ombrel::kModeTree};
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
    if (runCount + 4 > runCapacity && !GrowRuns(m_current, m_work, runCount, &runs, &runCapacity)) break;
    if (!reader.Fill()) break;
    const uint32_t index = reader.Peek13();
    ombrel::LookupEntry e = shortTable[index >> (ombrel::kLookupBits - ombrel::kShortBits)];
    if (e.bits == 0) e = table[index];
    const uint32_t value = e.value;
    if (value == ombrel::kInnerNode || value == ombrel::kEolCode) break;
    if (value >= 64) {  // make-up code: the terminating code follows
      reader.Consume(e.bits);
      eolCount = 0;
      pending += value;
      step = RowStep::kMakeUp;
      continue;
    }
    // A run past the row end is damage: Decode1DRow counts it.
    if (position + (pending + value) > columns) break;
    reader.Consume(e.bits);
    eolCount = 0;
    pending += value;
    step = RowStep::kCode;
    if (position + pending >= columns) {
      pending = columns - position;
      step = RowStep::kRowFull;
    }
    runs[runCount++] = pending;
    position += pending;
    pending = 0;
    colour ^= 1;
    use(colour ? 0 : 1);
    if (step == RowStep::kRowFull) {
      step = RowStep::kCode;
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
  reader.StoreTo(&m_in);
  m_position = position;
  m_pendingRun = pending;
  m_colour = colour;
  m_eolCount = eolCount;
  m_rowStep = step;
  m_tree = m_node = tree;
  *result = sdRowComplete;
  return complete;
}

// Two-dimensional rows: mode codes, with both runs of a horizontal-mode
// code read in the same step. The reference row is walked on its changing
// elements (m_work->refChanges: the sums of its runs, and the row's end after
// them), so finding b1 is a forward step over positions with no check for
// the list's end. The walk matches the run-by-run walk of Decode2DRow as
// long as the reference position equals the changing element at the
// reference index; a step that would break that (a b1 beyond the row end
// in damaged data) is left to Decode2DRow.
namespace {
constexpr uint32_t kChangeSentinels = 8;
}  // namespace

bool DSCCITTCodec::FastModeCodes(StateDecCCITT* result) {
  *result = sdRowComplete;
  const uint32_t columns = m_columns;
  uint32_t position = m_position, pending = m_pendingRun;
  // A run code due, or a row already full: Decode2DRow's business.
  if (m_horizRunsDue != 0 || position >= columns || position + pending >= columns) return false;
  const uint32_t* const changes = ReferenceChanges();
  if (!changes) return false;
  const uint32_t refLast = m_reference->Size() + 1;
  uint32_t refIndex = m_refIndex;
  if (refIndex > refLast || changes[refIndex] != m_refPosition) return false;

  BitWindow reader{m_in.m_buffer, m_in.m_size, uint64_t{m_in.m_bytePos} * 8 + m_in.m_bitOffset};
  const uint64_t startBit = reader.Position();
  const ombrel::LookupTables& tables = ombrel::kLookupTables;
  // Every run written flips the colour, so the colour follows from the
  // number of runs written here; fewer values live through the loop.
  uint32_t* runs = m_current->Data();
  uint32_t* out = runs + m_current->Size();
  uint32_t* room = runs + m_current->Capacity();
  const uint32_t written = m_current->Size();
  const uint32_t startColour = m_colour;
  auto colourNow = [&]() { return startColour ^ (static_cast<uint32_t>(out - runs - written) & 1); };
  // Where the loop stopped inside a horizontal-mode code: the run codes
  // still due, the tree of the next one and a make-up sum read.
  uint32_t due = 0;
  bool makeUp = false, complete = false;

  // Reads one run code of colour `white` (make-up codes add up in pending);
  // false when it must be left to the row decoder: the window ran dry, an
  // EOL or an invalid code is next, or a run past the row end (damage,
  // which Decode2DRow counts).
  auto runCode = [&](bool white, uint32_t* run) __attribute__((always_inline)) {
    const ombrel::LookupEntry* shortTable = white ? tables.shortWhite : tables.shortBlack;
    const ombrel::LookupEntry* longTable = white ? tables.white : tables.black;
    for (;;) {
      if (!reader.Fill()) return false;
      const uint32_t index = reader.Peek13();
      ombrel::LookupEntry e = shortTable[index >> (ombrel::kLookupBits - ombrel::kShortBits)];
      if (e.bits == 0) e = longTable[index];
      if (e.value >= ombrel::kInnerNode) return false;
      if (e.value < 64) {
        if (position + (pending + e.value) > columns) return false;
        reader.Consume(e.bits);
        makeUp = false;
        *run = e.value;
        return true;
      }
      reader.Consume(e.bits);
      pending += e.value;  // make-up code: the terminating code follows
      makeUp = true;
    }
  };

  // A vertical code (a1 - b1 = value - 5); false when it must be left to
  // Decode2DRow. a0 lies left of the row end here: a1 at the row end ends
  // the row.
  auto vertical = [&](ombrel::LookupEntry code) __attribute__((always_inline)) {
    const uint32_t a0 = position + pending;
    const int32_t d = static_cast<int32_t>(code.value) - 5;
    uint32_t i = refIndex + 1;
    if (out != runs)
      while (changes[i] <= a0) i += 2;
    const uint32_t b1 = changes[i];
    // A b1 past the row end (clipped to it by Decode2DRow), an a1 past
    // the row end or left of a0 (damage, which Decode2DRow counts): left
    // to Decode2DRow. What stays is a1 in [a0's run start, row end].
    const uint32_t a1 = b1 + d;
    if ((b1 > columns) | (a1 > columns) | (a1 < position)) return false;
    reader.Consume(code.bits);
    if (d < 0 && i > 1) i -= 2;
    refIndex = i;
    *out++ = a1 - position;
    position = a1;
    pending = 0;
    return true;
  };

  for (;;) {
    // Room for a horizontal pair (or two vertical codes) and the row's end.
    if (room - out < 6) {
      const uint32_t count = static_cast<uint32_t>(out - runs);
      uint32_t capacity;
      if (!GrowRuns(m_current, m_work, count, &runs, &capacity)) break;
      out = runs + count;
      room = runs + capacity;
    }
    // Every step below reads at most three changing elements past the index.
    if (refIndex > refLast) break;
    if (!reader.Fill()) break;
    const uint32_t index = reader.Peek13() >> (ombrel::kLookupBits - ombrel::kShortBits);
    const ombrel::LookupEntry e = tables.shortMode[index];
    static_assert(ombrel::kEolCode > ombrel::kInnerNode, "the two stop values are the largest");
    if (e.value >= ombrel::kInnerNode) break;  // EOL, invalid, or longer than the short table
    if (e.value >= ombrel::kModeVerticalFirst) {
      if (!vertical(e)) break;
      // A second vertical code in the same byte needs no lookup of its own.
      const ombrel::LookupEntry next = tables.shortModeNext[index];
      if (next.bits != 0 && position != columns && refIndex <= refLast && !vertical(next)) break;
    } else if (e.value == ombrel::kModePass) {
      const uint32_t a0 = position + pending;
      uint32_t i = refIndex;
      if (i != 0 && changes[i - 1] > position)
        --i;
      else
        ++i;
      if (!(i != 0 && changes[i] == 0 && position == 0))
        while (changes[i] <= a0) i += 2;
      ++i;  // b2
      const uint32_t b2 = changes[i];
      if (b2 >= columns) break;  // a pass past the row end is damage: Decode2DRow counts it
      // The fixed length lets the next lookup start before this one ends.
      reader.Consume(ombrel::kPassCodeBits);
      refIndex = i;
      pending = b2 - position;  // the run goes on to b2, same colour
    } else {  // horizontal: the pair of runs, first in the current colour
      reader.Consume(ombrel::kHorizontalCodeBits);
      const bool white = colourNow() != 0;
      // Two short terminating codes that end inside the row: one lookup.
      const ombrel::LookupPair pair =
          tables.runPairs[white][reader.Peek13() >> (ombrel::kLookupBits - ombrel::kPairBits)];
      const uint32_t first = pending + pair.first;
      if (pair.bits != 0 && position + first + pair.second <= columns) {
        reader.Consume(pair.bits);
        out[0] = first;
        out[1] = pair.second;
        out += 2;
        position += first + pair.second;
        pending = 0;
      } else {
        due = 2;
        uint32_t run;
        if (!runCode(white, &run)) break;
        due = 1;
        *out++ = pending + run;
        position += pending + run;
        pending = 0;
        if (!runCode(!white, &run)) break;
        due = 0;
        *out++ = pending + run;
        position += pending + run;
        pending = 0;
      }
    }
    // Every code above keeps a1 at the row end at most: there the row is full.
    if (position == columns) {
      complete = true;
      break;
    }
  }
  const uint32_t colour = colourNow();
  if (complete) *out++ = 0;
  m_current->SetSize(static_cast<uint32_t>(out - runs));
  reader.StoreTo(&m_in);
  // Every stretch starts with a mode code.
  if (reader.Position() != startBit) {
    m_eolCount = 0;
    m_rowStep = makeUp ? RowStep::kMakeUp : RowStep::kCode;
  }
  m_position = position;
  m_pendingRun = pending;
  m_colour = colour;
  m_tree = m_node = due == 0 ? ombrel::kModeTree : colour ? ombrel::kWhiteTree : ombrel::kBlackTree;
  m_refIndex = refIndex;
  m_refPosition = changes[refIndex];
  m_horizRunsDue = due;
  return complete;
}

// The changing elements of the reference row: entry i is the sum of its
// first i runs (what AdvanceReference reaches at index i), followed by the
// row end, repeated far enough for every step of FastModeCodes. Built once
// per row; null when it cannot be used (the runs do not end at the row
// end in damaged data, or there is no memory for it).
const uint32_t* DSCCITTCodec::ReferenceChanges() {
  if (m_work->refChangesValid) return m_work->refChanges.Data();
  const uint32_t size = m_reference->Size();
  if (size > 0xFFFFFFFFu - kChangeSentinels - 1 || !m_work->refChanges.Reserve(size + 1 + kChangeSentinels)) {
    m_work->outOfMemory = true;  // as for a run list that cannot grow
    return nullptr;
  }
  const uint32_t* runs = m_reference->Data();
  uint32_t* changes = m_work->refChanges.Data();
  uint32_t sum = 0, i = 0;
  changes[0] = 0;
#if defined(__SSE2__)
  // Four sums at a time: each lane adds the lanes below it, then the sum
  // of everything before.
  __m128i before = _mm_setzero_si128();
  for (; i + 4 <= size; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs + i));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi32(x, before);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(changes + i + 1), x);
    before = _mm_shuffle_epi32(x, 0xFF);
  }
  sum = static_cast<uint32_t>(_mm_cvtsi128_si32(before));
#endif
  for (; i < size; ++i) {
    sum += runs[i];
    changes[i + 1] = sum;
  }
  // Beyond the list the walk stands at the row end, also when it steps back
  // from there; that holds only when the runs end there too.
  if (sum != m_columns) return nullptr;
  for (uint32_t i = size + 1; i <= size + kChangeSentinels; ++i) changes[i] = m_columns;
  m_work->refChangesValid = true;
  return changes;
}

namespace ombrel {
bool g_ccittFastPaths = true;
void SetCcittFastPathsForTesting(bool on) { g_ccittFastPaths = on; }
}  // namespace ombrel
