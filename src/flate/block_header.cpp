// CheckBlockHeader: the header of a deflate block read as inflate() reads
// it, with its checks. Headers are short, so the code-length code is decoded
// one bit at a time.
#include "flate/block_header.h"

namespace ombrel {

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLiteralLengths = 286;  // inflate() refuses more
constexpr int kMaxDistances = 30;
constexpr int kEndOfBlock = 256;
// The order in which the code-length code's lengths are sent.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                          11, 4, 12, 3, 13, 2, 14, 1, 15};

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, uint64_t start)
      : m_data(data), m_end(static_cast<uint64_t>(size) * 8), m_position(start) {}
  // False when the bits run out (the value is then not to be used).
  bool Take(int count, uint32_t* value) {
    if (m_position + count > m_end) return false;
    uint32_t result = 0;
    for (int i = 0; i < count; ++i, ++m_position)
      result |= static_cast<uint32_t>((m_data[m_position >> 3] >> (m_position & 7)) & 1) << i;
    *value = result;
    return true;
  }
  void AlignToByte() { m_position = (m_position + 7) & ~uint64_t{7}; }

 private:
  const uint8_t* m_data;
  uint64_t m_end;
  uint64_t m_position;
};

enum class CodeKind { kCodeLengths, kLiteralLengths, kDistances };

// A canonical code given by its lengths: the counts per length and the
// symbols in code order.
struct Code {
  uint16_t counts[kMaxBits + 1] = {};
  uint16_t symbols[kMaxLiteralLengths + kMaxDistances] = {};
};

// Builds the code and says whether inflate() takes these lengths: no
// length used more often than the code space allows, and a complete code,
// except that a lone code of length 1 is taken for literals and lengths or
// for distances. No code at all is refused here (inflate() takes it for
// distances but then refuses the first one used).
bool BuildCode(const uint8_t* lengths, int count, CodeKind kind, Code* code) {
  for (int symbol = 0; symbol < count; ++symbol) ++code->counts[lengths[symbol]];
  code->counts[0] = 0;
  int longest = 0;
  for (int length = 1; length <= kMaxBits; ++length)
    if (code->counts[length]) longest = length;
  if (longest == 0) return false;
  int left = 1;
  for (int length = 1; length <= kMaxBits; ++length) {
    left = left * 2 - code->counts[length];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == CodeKind::kCodeLengths || longest != 1)) return false;
  uint16_t offsets[kMaxBits + 2] = {};
  for (int length = 1; length <= kMaxBits; ++length)
    offsets[length + 1] = static_cast<uint16_t>(offsets[length] + code->counts[length]);
  for (int symbol = 0; symbol < count; ++symbol)
    if (lengths[symbol]) code->symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  return true;
}

enum class Decoded { kSymbol, kOutOfBits, kInvalid };

// One symbol of a complete code, bit by bit.
Decoded DecodeSymbol(BitReader& bits, const Code& code, int* symbol) {
  int value = 0, first = 0, index = 0;
  for (int length = 1; length <= kMaxBits; ++length) {
    uint32_t bit;
    if (!bits.Take(1, &bit)) return Decoded::kOutOfBits;
    value |= static_cast<int>(bit);
    const int count = code.counts[length];
    if (value - first < count) {
      *symbol = code.symbols[index + value - first];
      return Decoded::kSymbol;
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return Decoded::kInvalid;
}

BlockHeaderVerdict CheckDynamic(BitReader& bits) {
  uint32_t literals, distances, codeLengths;
  if (!bits.Take(5, &literals) || !bits.Take(5, &distances) || !bits.Take(4, &codeLengths))
    return BlockHeaderVerdict::kIncomplete;
  literals += 257;
  distances += 1;
  codeLengths += 4;
  if (literals > kMaxLiteralLengths || distances > kMaxDistances)
    return BlockHeaderVerdict::kRefused;
  uint8_t lengths[kMaxLiteralLengths + kMaxDistances] = {};
  for (uint32_t i = 0; i < codeLengths; ++i) {
    uint32_t length;
    if (!bits.Take(3, &length)) return BlockHeaderVerdict::kIncomplete;
    lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(length);
  }
  Code lengthCode;
  if (!BuildCode(lengths, 19, CodeKind::kCodeLengths, &lengthCode))
    return BlockHeaderVerdict::kRefused;
  const uint32_t total = literals + distances;
  for (uint32_t have = 0; have < total;) {
    int symbol;
    switch (DecodeSymbol(bits, lengthCode, &symbol)) {
      case Decoded::kOutOfBits: return BlockHeaderVerdict::kIncomplete;
      case Decoded::kInvalid: return BlockHeaderVerdict::kRefused;
      case Decoded::kSymbol: break;
    }
    if (symbol < 16) {
      lengths[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    // Repeats: the previous length 3..6 times, or zero 3..10 or 11..138
    // times, never from nothing and never past the last length.
    uint32_t extra;
    const int extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    if (!bits.Take(extraBits, &extra)) return BlockHeaderVerdict::kIncomplete;
    if (symbol == 16 && have == 0) return BlockHeaderVerdict::kRefused;
    const uint8_t repeated = symbol == 16 ? lengths[have - 1] : 0;
    const uint32_t times = extra + (symbol == 18 ? 11 : 3);
    if (have + times > total) return BlockHeaderVerdict::kRefused;
    for (uint32_t i = 0; i < times; ++i) lengths[have++] = repeated;
  }
  if (lengths[kEndOfBlock] == 0) return BlockHeaderVerdict::kRefused;
  Code literalCode, distanceCode;
  if (!BuildCode(lengths, static_cast<int>(literals), CodeKind::kLiteralLengths, &literalCode) ||
      !BuildCode(lengths + literals, static_cast<int>(distances), CodeKind::kDistances,
                 &distanceCode))
    return BlockHeaderVerdict::kRefused;
  return BlockHeaderVerdict::kTaken;
}

}  // namespace

BlockHeaderVerdict CheckBlockHeader(const uint8_t* data, size_t size, uint64_t startBit) {
  BitReader bits(data, size, startBit);
  uint32_t last, type;
  if (!bits.Take(1, &last) || !bits.Take(2, &type)) return BlockHeaderVerdict::kIncomplete;
  switch (type) {
    case 0: {  // stored: a length and its complement, from the next byte
      bits.AlignToByte();
      uint32_t length, complement;
      if (!bits.Take(16, &length) || !bits.Take(16, &complement))
        return BlockHeaderVerdict::kIncomplete;
      return (length ^ 0xffff) == complement ? BlockHeaderVerdict::kTaken
                                             : BlockHeaderVerdict::kRefused;
    }
    case 1: return BlockHeaderVerdict::kTaken;  // the fixed codes
    case 2: return CheckDynamic(bits);
    default: return BlockHeaderVerdict::kRefused;
  }
}

}  // namespace ombrel
