// The standard Huffman tables B.1-B.15 of T.88 B.5, as lines in the order
// the tables list them (codes follow from that order through B.3). The lower
// range line's RANGELOW is HTLOW - 1 and it counts downwards (B.2 step 7).
#include "jbig2/coding/huffman.h"

namespace ombrel {
namespace jbig2 {
namespace {

constexpr HuffmanLine N(int32_t low, uint8_t prefix, uint8_t range) {
  return HuffmanLine{low, prefix, range, HuffmanLineKind::kNormal};
}
constexpr HuffmanLine Lower(int32_t low, uint8_t prefix) {
  return HuffmanLine{low, prefix, 32, HuffmanLineKind::kLowerRange};
}
constexpr HuffmanLine Upper(int32_t low, uint8_t prefix) {
  return HuffmanLine{low, prefix, 32, HuffmanLineKind::kUpperRange};
}
constexpr HuffmanLine Oob(uint8_t prefix) {
  return HuffmanLine{0, prefix, 0, HuffmanLineKind::kOutOfBand};
}

constexpr HuffmanLine kTableA[] = {N(0, 1, 4), N(16, 2, 8), N(272, 3, 16), Upper(65808, 3)};

constexpr HuffmanLine kTableB[] = {N(0, 1, 0),  N(1, 2, 0),  N(2, 3, 0), N(3, 4, 3),
                                   N(11, 5, 6), Upper(75, 6), Oob(6)};

constexpr HuffmanLine kTableC[] = {N(-256, 8, 8), N(0, 1, 0),     N(1, 2, 0),    N(2, 3, 0),
                                   N(3, 4, 3),    N(11, 5, 6),    Lower(-257, 8), Upper(75, 7),
                                   Oob(6)};

constexpr HuffmanLine kTableD[] = {N(1, 1, 0),  N(2, 2, 0),  N(3, 3, 0),
                                   N(4, 4, 3),  N(12, 5, 6), Upper(76, 5)};

constexpr HuffmanLine kTableE[] = {N(-255, 7, 8), N(1, 1, 0),  N(2, 2, 0),     N(3, 3, 0),
                                   N(4, 4, 3),    N(12, 5, 6), Lower(-256, 7), Upper(76, 6)};

constexpr HuffmanLine kTableF[] = {
    N(-2048, 5, 10), N(-1024, 4, 9), N(-512, 4, 8), N(-256, 4, 7),   N(-128, 5, 6),
    N(-64, 5, 5),    N(-32, 4, 5),   N(0, 2, 7),    N(128, 3, 7),    N(256, 3, 8),
    N(512, 4, 9),    N(1024, 4, 10), Lower(-2049, 6), Upper(2048, 6)};

constexpr HuffmanLine kTableG[] = {
    N(-1024, 4, 9), N(-512, 3, 8), N(-256, 4, 7),   N(-128, 5, 6),  N(-64, 5, 5),
    N(-32, 4, 5),   N(0, 4, 5),    N(32, 5, 5),     N(64, 5, 6),    N(128, 4, 7),
    N(256, 3, 8),   N(512, 3, 9),  N(1024, 3, 10),  Lower(-1025, 5), Upper(2048, 5)};

constexpr HuffmanLine kTableH[] = {
    N(-15, 8, 3),  N(-7, 9, 1),   N(-5, 8, 1),    N(-3, 9, 0),    N(-2, 7, 0),   N(-1, 4, 0),
    N(0, 2, 1),    N(2, 5, 0),    N(3, 6, 0),     N(4, 3, 4),     N(20, 6, 1),   N(22, 4, 4),
    N(38, 4, 5),   N(70, 5, 6),   N(134, 5, 7),   N(262, 6, 7),   N(390, 7, 8),  N(646, 6, 10),
    Lower(-16, 9), Upper(1670, 9), Oob(2)};

constexpr HuffmanLine kTableI[] = {
    N(-31, 8, 4),  N(-15, 9, 2),   N(-11, 8, 2),   N(-7, 9, 1),    N(-5, 7, 1),   N(-3, 4, 1),
    N(-1, 3, 1),   N(1, 3, 1),     N(3, 5, 1),     N(5, 6, 1),     N(7, 3, 5),    N(39, 6, 2),
    N(43, 4, 5),   N(75, 4, 6),    N(139, 5, 7),   N(267, 5, 8),   N(523, 6, 8),  N(779, 7, 9),
    N(1291, 6, 11), Lower(-32, 9), Upper(3339, 9), Oob(2)};

constexpr HuffmanLine kTableJ[] = {
    N(-21, 7, 4),  N(-5, 8, 0),     N(-4, 7, 0),     N(-3, 5, 0),   N(-2, 2, 2),   N(2, 5, 0),
    N(3, 6, 0),    N(4, 7, 0),      N(5, 8, 0),      N(6, 2, 6),    N(70, 5, 5),   N(102, 6, 5),
    N(134, 6, 6),  N(198, 6, 7),    N(326, 6, 8),    N(582, 6, 9),  N(1094, 6, 10), N(2118, 7, 11),
    Lower(-22, 8), Upper(4166, 8),  Oob(2)};

constexpr HuffmanLine kTableK[] = {N(1, 1, 0),  N(2, 2, 1),  N(4, 4, 0),  N(5, 4, 1),  N(7, 5, 1),
                                   N(9, 5, 2),  N(13, 6, 2), N(17, 7, 2), N(21, 7, 3), N(29, 7, 4),
                                   N(45, 7, 5), N(77, 7, 6), Upper(141, 7)};

constexpr HuffmanLine kTableL[] = {N(1, 1, 0),  N(2, 2, 0),  N(3, 3, 1),  N(5, 5, 0),  N(6, 5, 1),
                                   N(8, 6, 1),  N(10, 7, 0), N(11, 7, 1), N(13, 7, 2), N(17, 7, 3),
                                   N(25, 7, 4), N(41, 8, 5), Upper(73, 8)};

constexpr HuffmanLine kTableM[] = {N(1, 1, 0),  N(2, 3, 0),  N(3, 4, 0),  N(4, 5, 0),  N(5, 4, 1),
                                   N(7, 3, 3),  N(15, 6, 1), N(17, 6, 2), N(21, 6, 3), N(29, 6, 4),
                                   N(45, 6, 5), N(77, 7, 6), Upper(141, 7)};

constexpr HuffmanLine kTableN[] = {N(-2, 3, 0), N(-1, 3, 0), N(0, 1, 0), N(1, 3, 0), N(2, 3, 0)};

constexpr HuffmanLine kTableO[] = {
    N(-24, 7, 4), N(-8, 6, 2), N(-4, 5, 1), N(-2, 4, 0), N(-1, 3, 0),    N(0, 1, 0),   N(1, 3, 0),
    N(2, 4, 0),   N(3, 5, 1),  N(5, 6, 2),  N(9, 7, 4),  Lower(-25, 7), Upper(25, 7)};

struct StandardTable {
  const HuffmanLine* lines;
  size_t count;
};

template <size_t n>
constexpr StandardTable Entry(const HuffmanLine (&lines)[n]) {
  return StandardTable{lines, n};
}

constexpr StandardTable kStandardTables[] = {
    Entry(kTableA), Entry(kTableB), Entry(kTableC), Entry(kTableD), Entry(kTableE),
    Entry(kTableF), Entry(kTableG), Entry(kTableH), Entry(kTableI), Entry(kTableJ),
    Entry(kTableK), Entry(kTableL), Entry(kTableM), Entry(kTableN), Entry(kTableO)};

}  // namespace

const HuffmanLine* StandardTableLines(uint32_t number, size_t* count) {
  if (number < 1 || number > 15) {
    *count = 0;
    return nullptr;
  }
  *count = kStandardTables[number - 1].count;
  return kStandardTables[number - 1].lines;
}

}  // namespace jbig2
}  // namespace ombrel
