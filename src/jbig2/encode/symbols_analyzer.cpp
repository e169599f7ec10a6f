// DJB2_SymbolsAnalyzer: cuts a page into 8-connected components and merges
// the bit-identical ones into symbols, for the symbol coding of a page.
//
// The page is copied into a label map with a one-pixel white border, one
// byte a cell, so that the eight neighbours of any page pixel can be looked
// at without bounds checks. Cell values: 0 background or already taken,
// 1 foreground not yet visited, 2 waiting to be examined, 3 part of the
// component being grown (the last two only in the sweeping growth, the
// plain twin the tests hold the others against). The map
// is scanned in raster order; each foreground cell found starts a
// component, which is grown to its whole 8-connected extent, cut out as a
// packed bitmap of its bounding box and matched against the symbols met so
// far. Matching compares bitmaps only among symbols of the same (height,
// width, pixel count), found by a binary search in the list of symbols kept
// in that order.
//
// A component is grown by spans (row pieces taken whole) on a page whose
// runs are long, as text's are, and by a branch-free work list of cells on a
// page of short runs (dithering, noise), where the spans' tests would be
// mispredicted; both find the same components.
//
// A page more than half black is analysed inverted: its white pixels are the
// components, and the symbol images are complemented at the end.
#include <cstring>

#include "jbig2/encode/symbols_analyzer.h"
#include "jbig2/model/owned.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {
namespace {

struct SymbolRecord {
  uint32_t width;
  uint32_t height;
  uint8_t* bitmap;  // packed rows of `stride` bytes, 1 = component pixel
  uint32_t stride;  // (width + 7) / 8
  uint32_t pixelCount;
};

// One cell index of the bordered map per pixel; 0x7FFFFFFF cells at most.
typedef uint32_t Cell;

// Eight bytes of 0/1 for every byte of pixels, most significant bit first.
struct ByteExpansion {
  uint8_t cells[256][8];
  constexpr ByteExpansion() : cells() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) cells[b][i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
  }
};
constexpr ByteExpansion kExpansion;

// The 1 bits of every byte: a table, as without a population count
// instruction in the target the builtin is a library call.
struct BitCounts {
  uint8_t counts[256];
  constexpr BitCounts() : counts() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) counts[b] = static_cast<uint8_t>(counts[b] + ((b >> i) & 1));
  }
};
constexpr BitCounts kBitCounts;

uint64_t Load64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The 1 bits of a word, by adding neighbouring fields (no table, no
// population count instruction).
uint32_t BitsIn(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((v * 0x0101010101010101u) >> 56);
}

class Analysis {
 public:
  Analysis(const DJBig2Image& image, ComponentGrowth growth) : m_image(image), m_growth(growth) {}
  ~Analysis() {
    MKfree(m_map);
    MKfree(m_current.bitmap);
    for (size_t i = 0; i < m_symbols.size(); ++i) MKfree(m_symbols[i].bitmap);
  }

  int32_t Run(DJB2_SymbolsAnalyzer* out);

 private:
  bool BuildMap();
  // Grows the component of the cell at `start` and cuts out its bitmap into
  // m_current; false when out of memory.
  bool GrowSpans(Cell start);
  bool GrowWorkList(Cell start);
  bool GrowSweeps(Cell start);
  // Matches m_current against the known symbols; returns its creation
  // index, or -1 when out of memory. Takes the bitmap over.
  int64_t Match();
  int32_t Emit(DJB2_SymbolsAnalyzer* out);

  // Division by the map stride as a multiplication (exact for every 32-bit
  // cell and stride): a hardware division per cell cost more than the
  // growing itself.
  uint32_t CellY(Cell c) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(m_strideInverse) * c) >> 64);
  }
  uint32_t CellX(Cell c) const { return c - CellY(c) * m_mapStride; }
  void Include(uint32_t x, uint32_t y) {
    if (x < m_x0) m_x0 = x;
    if (x >= m_x1) m_x1 = x + 1;
    if (y < m_y0) m_y0 = y;
    if (y >= m_y1) m_y1 = y + 1;
  }
  bool StartBitmap();

  const DJBig2Image& m_image;
  ComponentGrowth m_growth;
  bool m_inverted = false;
  uint8_t* m_map = nullptr;
  uint32_t m_mapStride = 0;  // width + 2
  uint64_t m_strideInverse = 0;  // 2^64 / m_mapStride, rounded up
  uint64_t m_mapSize = 0;
  int64_t m_neighbours[8] = {};
  // The current component: bounding box in map coordinates (x1, y1
  // exclusive) and its bitmap.
  uint32_t m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
  SymbolRecord m_current = {};
  DJBig2List<Cell> m_work;  // storage of the work list growth's taken cells
  DJBig2List<Cell> m_spans;  // the span growth's pieces: first and last cell of each
  DJBig2List<SymbolRecord> m_symbols;  // creation order
  DJBig2List<uint32_t> m_sorted;       // creation indices by (height, width, pixel count)
  DJBig2List<DJBig2TextInstance> m_instances;  // symbol: creation index until Emit
};

bool Analysis::BuildMap() {
  const uint32_t width = m_image.width, height = m_image.height;
  m_mapStride = width + 2;
  m_strideInverse = UINT64_MAX / m_mapStride + 1;
  m_map = static_cast<uint8_t*>(MKallocI(m_mapSize, kAllocationTag));
  if (!m_map) return false;
  std::memset(m_map, 0, m_mapSize);
  const int64_t s = m_mapStride;
  const int64_t offsets[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  std::memcpy(m_neighbours, offsets, sizeof offsets);

  const uint32_t whole = width / 8, rest = width % 8;
  const uint8_t restMask = static_cast<uint8_t>(0xFF00 >> rest);
  // Black pixels, and the black runs (a black pixel after a white one):
  // the white runs of a row are as many, give or take one.
  uint64_t black = 0, runs = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = m_image.Row(y);
    uint32_t i = 0;
    uint64_t before = 0;  // the pixel before the word, in bit 63
    for (; i + 8 <= whole; i += 8) {
      const uint64_t word = __builtin_bswap64(Load64(row + i));  // pixels in order
      black += BitsIn(word);
      runs += BitsIn(word & ~((word >> 1) | before));
      before = word << 63;
    }
    const auto count = [&](uint8_t byte) {
      black += kBitCounts.counts[byte];
      runs += kBitCounts.counts[byte & ~((byte >> 1) | (before >> 56)) & 0xFF];
      before = uint64_t{byte} << 63;
    };
    for (; i < whole; ++i) count(row[i]);
    if (rest) count(static_cast<uint8_t>(row[whole] & restMask));
  }
  m_inverted = black > m_mapSize / 2;
  const uint64_t componentPixels = m_inverted ? uint64_t{width} * height - black : black;
  if (m_growth == ComponentGrowth::kByRuns)
    m_growth = componentPixels >= 4 * runs ? ComponentGrowth::kSpans : ComponentGrowth::kWorkList;

  // Each byte of a row becomes its eight cells (component pixels 1) in one
  // copy from the expansion table.
  const uint8_t flip = m_inverted ? 0xFF : 0x00;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = m_image.Row(y);
    uint8_t* cells = m_map + (static_cast<size_t>(y) + 1) * m_mapStride + 1;
    for (uint32_t i = 0; i < whole; ++i) std::memcpy(cells + 8 * i, kExpansion.cells[row[i] ^ flip], 8);
    if (rest) std::memcpy(cells + 8 * whole, kExpansion.cells[row[whole] ^ flip], rest);
  }
  return true;
}

bool Analysis::StartBitmap() {
  m_current.width = m_x1 - m_x0;
  m_current.height = m_y1 - m_y0;
  m_current.stride = (m_current.width + 7) / 8;
  const size_t bytes = static_cast<size_t>(m_current.stride) * m_current.height;
  m_current.bitmap = static_cast<uint8_t*>(MKallocI(bytes, kAllocationTag));
  if (!m_current.bitmap) return false;
  std::memset(m_current.bitmap, 0, bytes);
  m_current.pixelCount = 0;
  return true;
}

// Sets bits `from` to `to` (inclusive) of a packed row, most significant
// bit first.
void SetBits(uint8_t* row, uint32_t from, uint32_t to) {
  const uint32_t first = from / 8, last = to / 8;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from % 8));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - to % 8));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
  row[last] |= tail;
}

bool Analysis::GrowSpans(Cell start) {
  // In this growth a cell is 0 or 1. The border keeps every scan inside
  // the map: it stops at a 0 at the latest one cell beyond the page.
  m_spans.Clear();
  auto take = [this](Cell cell) {
    Cell left = cell, right = cell;
    while (m_map[left - 1]) --left;
    while (m_map[right + 1]) ++right;
    std::memset(m_map + left, 0, right - left + 1);
    return m_spans.Append(left) && m_spans.Append(right);
  };
  if (!take(start)) return false;
  m_x0 = m_x1 = CellX(start);
  m_y0 = m_y1 = CellY(start);
  ++m_x1;
  ++m_y1;
  for (size_t next = 0; next < m_spans.size(); next += 2) {
    const Cell left = m_spans[next], right = m_spans[next + 1];
    const uint32_t y = CellY(left);
    Include(left - y * m_mapStride, y);
    Include(right - y * m_mapStride, y);
    // The row above and the row below, one cell wider on either side.
    for (const Cell from : {left - m_mapStride - 1, left + m_mapStride - 1}) {
      const Cell to = from + (right - left) + 2;
      for (Cell cell = from; cell <= to; ++cell) {
        if (!m_map[cell]) continue;
        if (!take(cell)) return false;
        cell = m_spans[m_spans.size() - 1] + 1;  // the cell after a piece is 0
      }
    }
  }
  if (!StartBitmap()) return false;
  for (size_t i = 0; i < m_spans.size(); i += 2) {
    const Cell left = m_spans[i], right = m_spans[i + 1];
    const uint32_t y = CellY(left), x = left - y * m_mapStride;
    SetBits(m_current.bitmap + static_cast<size_t>(y - m_y0) * m_current.stride, x - m_x0,
            x + (right - left) - m_x0);
    m_current.pixelCount += right - left + 1;
  }
  return true;
}

bool Analysis::GrowWorkList(Cell start) {
  // The list is filled through its storage: each taken cell writes all
  // eight neighbours after the list's end and keeps those that were
  // unvisited foreground, so that no branch depends on the pixels (a
  // dithered page would mispredict most of them). In this growth a cell is
  // 0 or 1, and clearing a neighbour that is 0 already changes nothing.
  if (!m_work.Reserve(16)) return false;
  Cell* work = m_work.data();
  size_t count = 1;
  work[0] = start;
  m_map[start] = 0;
  m_x0 = m_x1 = CellX(start);
  m_y0 = m_y1 = CellY(start);
  ++m_x1;
  ++m_y1;
  for (size_t next = 0; next < count; ++next) {
    if (!m_work.Reserve(count + 8)) return false;
    work = m_work.data();
    const Cell cell = work[next];
    Include(CellX(cell), CellY(cell));
    for (int k = 0; k < 8; ++k) {
      const Cell neighbour = static_cast<Cell>(cell + m_neighbours[k]);
      const uint8_t unvisited = m_map[neighbour];
      m_map[neighbour] = 0;
      work[count] = neighbour;
      count += unvisited;
    }
  }
  if (!StartBitmap()) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t x = CellX(work[i]) - m_x0, y = CellY(work[i]) - m_y0;
    m_current.bitmap[static_cast<size_t>(y) * m_current.stride + x / 8] |=
        static_cast<uint8_t>(0x80 >> (x % 8));
  }
  m_current.pixelCount = static_cast<uint32_t>(count);
  return true;
}

bool Analysis::GrowSweeps(Cell start) {
  m_map[start] = 2;
  m_x0 = CellX(start);
  m_y0 = CellY(start);
  m_x1 = m_x0 + 1;
  m_y1 = m_y0 + 1;
  // Examines one cell: marks it taken and its unvisited neighbours waiting.
  // The bounding box grows over every cell marked; the map's border keeps
  // it inside the page.
  auto examine = [this](uint32_t x, uint32_t y) {
    const Cell cell = y * m_mapStride + x;
    if (m_map[cell] != 2) return false;
    m_map[cell] = 3;
    for (int k = 0; k < 8; ++k) {
      const Cell neighbour = static_cast<Cell>(cell + m_neighbours[k]);
      if (m_map[neighbour] != 1) continue;
      m_map[neighbour] = 2;
      Include(CellX(neighbour), CellY(neighbour));
    }
    return true;
  };
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (uint32_t y = m_y0; y < m_y1; ++y)  // downward
      for (uint32_t x = m_x0; x < m_x1; ++x) waiting |= examine(x, y);
    for (uint32_t x = m_x0; x < m_x1; ++x)  // rightward
      for (uint32_t y = m_y0; y < m_y1; ++y) waiting |= examine(x, y);
    for (uint32_t y = m_y1; y-- > m_y0;)  // upward
      for (uint32_t x = m_x0; x < m_x1; ++x) waiting |= examine(x, y);
    for (uint32_t x = m_x1; x-- > m_x0;)  // leftward
      for (uint32_t y = m_y0; y < m_y1; ++y) waiting |= examine(x, y);
  }
  if (!StartBitmap()) return false;
  for (uint32_t y = m_y0; y < m_y1; ++y) {
    uint8_t* cells = m_map + static_cast<size_t>(y) * m_mapStride;
    uint8_t* row = m_current.bitmap + static_cast<size_t>(y - m_y0) * m_current.stride;
    for (uint32_t x = m_x0; x < m_x1; ++x) {
      if (cells[x] != 3) continue;
      cells[x] = 0;
      row[(x - m_x0) / 8] |= static_cast<uint8_t>(0x80 >> ((x - m_x0) % 8));
      ++m_current.pixelCount;
    }
  }
  return true;
}

int CompareKey(const SymbolRecord& a, const SymbolRecord& b) {
  if (a.height != b.height) return a.height < b.height ? -1 : 1;
  if (a.width != b.width) return a.width < b.width ? -1 : 1;
  if (a.pixelCount != b.pixelCount) return a.pixelCount < b.pixelCount ? -1 : 1;
  return 0;
}

int64_t Analysis::Match() {
  const size_t n = m_sorted.size();
  const size_t p = SymbolInsertPosition(
      n, [this](size_t i) { return CompareKey(m_current, m_symbols[m_sorted[i]]); });
  const size_t bytes = static_cast<size_t>(m_current.stride) * m_current.height;
  auto equalKey = [&](size_t i) {
    return i < n && CompareKey(m_current, m_symbols[m_sorted[i]]) == 0;
  };
  auto same = [&](size_t i) {
    return std::memcmp(m_symbols[m_sorted[i]].bitmap, m_current.bitmap, bytes) == 0;
  };
  // Down from p, then up from p + 1, while the keys are equal.
  size_t found = n;
  for (size_t i = p + 1; found == n && i-- > 0 && equalKey(i);)
    if (same(i)) found = i;
  for (size_t i = p + 1; found == n && equalKey(i); ++i)
    if (same(i)) found = i;
  if (found < n) {
    MKfree(m_current.bitmap);
    m_current.bitmap = nullptr;
    return m_sorted[found];
  }
  const uint32_t index = static_cast<uint32_t>(m_symbols.size());
  if (!m_symbols.Append(m_current)) return -1;
  m_current.bitmap = nullptr;
  if (!m_sorted.Append(0)) return -1;
  std::memmove(m_sorted.data() + p + 1, m_sorted.data() + p, (n - p) * sizeof(uint32_t));
  m_sorted[p] = index;
  return index;
}

int32_t Analysis::Emit(DJB2_SymbolsAnalyzer* out) {
  const size_t count = m_sorted.size();
  DJBig2List<uint32_t> position;  // creation index -> place in the final order
  if (!position.Reserve(count) || !out->symbols.Reserve(count)) return kNoMemory;
  for (size_t i = 0; i < count; ++i) position.Append(0);
  for (size_t i = 0; i < count; ++i) position[m_sorted[i]] = static_cast<uint32_t>(i);
  for (size_t i = 0; i < m_instances.size(); ++i)
    m_instances[i].symbol = position[m_instances[i].symbol];

  const uint8_t flip = m_inverted ? 0xFF : 0x00;
  for (size_t i = 0; i < count; ++i) {
    const SymbolRecord& symbol = m_symbols[m_sorted[i]];
    Owned<DJBig2Image> made = MakeOwned<DJBig2Image>();
    if (!made || !made->Create(symbol.width, symbol.height)) return kNoMemory;
    DJBig2Image* image = made.release();
    out->symbols.Append(image);  // room reserved above; the list owns it
    for (uint32_t y = 0; y < symbol.height; ++y) {
      const uint8_t* from = symbol.bitmap + static_cast<size_t>(y) * symbol.stride;
      uint8_t* to = image->Row(y);
      for (uint32_t b = 0; b < symbol.stride; ++b) to[b] = from[b] ^ flip;
    }
  }
  if (!out->instances.Reserve(m_instances.size())) return kNoMemory;
  for (size_t i = 0; i < m_instances.size(); ++i) out->instances.Append(m_instances[i]);
  out->symbolCount = static_cast<uint32_t>(count);
  out->inverted = m_inverted;
  return 0;
}

int32_t Analysis::Run(DJB2_SymbolsAnalyzer* out) {
  m_mapSize = (uint64_t{m_image.width} + 2) * (uint64_t{m_image.height} + 2);
  if (m_mapSize > 0x7FFFFFFF) return kImageTooLarge;
  if (!BuildMap()) return kNoMemory;

  // The first and last map rows are border; so is the first cell of a row.
  const Cell end = static_cast<Cell>(m_mapSize - m_mapStride);
  for (Cell cell = m_mapStride; cell < end; ++cell) {
    // Runs of taken or background cells are skipped eight at a time.
    uint64_t word;
    while (cell + 32 <= end && (Load64(m_map + cell) | Load64(m_map + cell + 8) |
                                Load64(m_map + cell + 16) | Load64(m_map + cell + 24)) == 0)
      cell += 32;
    while (cell + 8 <= end && (std::memcpy(&word, m_map + cell, 8), word == 0)) cell += 8;
    if (cell >= end) break;
    if (m_map[cell] != 1) continue;
    const bool grown = m_growth == ComponentGrowth::kSpans      ? GrowSpans(cell)
                       : m_growth == ComponentGrowth::kWorkList ? GrowWorkList(cell)
                                                                : GrowSweeps(cell);
    if (!grown) return kNoMemory;
    const int64_t symbol = Match();
    if (symbol < 0) return kNoMemory;
    const DJBig2TextInstance instance = {m_x0 - 1, m_y0 - 1, static_cast<uint32_t>(symbol)};
    if (!m_instances.Append(instance)) return kNoMemory;
  }
  // The label map is not needed any more; free it before the images are made.
  MKfree(m_map);
  m_map = nullptr;
  return Emit(out);
}

}  // namespace

int32_t AnalyzeSymbols(DJB2_SymbolsAnalyzer* analyzer, const DJBig2Image& image,
                       ComponentGrowth growth) {
  analyzer->Release();
  int32_t result;
  {
    Analysis analysis(image, growth);
    result = analysis.Run(analyzer);
  }
  if (result != 0) analyzer->Release();
  return result;
}

}  // namespace jbig2
}  // namespace ombrel

DJB2_SymbolsAnalyzer::~DJB2_SymbolsAnalyzer() { Release(); }

void DJB2_SymbolsAnalyzer::Release() {
  ombrel::jbig2::FreeOwnedItems(symbols);
  instances.Clear();
  symbolCount = 0;
  inverted = false;
}

int32_t DJB2_SymbolsAnalyzer::Analyze(DJBig2Image* image) {
  if (!image) return ombrel::kBadArgument;
  return ombrel::jbig2::AnalyzeSymbols(this, *image, ombrel::jbig2::ComponentGrowth::kByRuns);
}
