// The fax code tables. Codes are written out as bit strings, as the
// recommendations print them; the write tables and the decoding trees are
// both derived from these lists at compile time, and so are the 13-bit
// lookup tables from the trees: a program that uses the library starts
// without building them.
#include "ccitt/code_tables.h"

namespace ombrel {

namespace {

// Terminating codes, runs 0..63.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",
    "1111",     "10011",    "10100",    "00111",    "01000",    "001000",   "000011",
    "110100",   "110101",   "101010",   "101011",   "0100111",  "0001100",  "0001000",
    "0010111",  "0000011",  "0000100",  "0101000",  "0101011",  "0010011",  "0100100",
    "0011000",  "00000010", "00000011", "00011010", "00011011", "00010010", "00010011",
    "00010100", "00010101", "00010110", "00010111", "00101000", "00101001", "00101010",
    "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
    "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011",
    "00110100"};

constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes for 64 .. 1728 (steps of 64).
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Extended make-up codes for 1792 .. 2560, shared by both colours.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr const char* kEol = "000000000001";
constexpr int kEolZeros = 11;

// Mode codes in the order of the write table, with the decoder's values.
struct ModeCode {
  const char* bits;
  uint16_t value;
};
// In T.4 and T.6 these are horizontal (0), pass (1) and the vertical modes, whose value here is 5
// plus the offset of the changing element: 000011, two to the right, has 7 and 010, one to the
// left, has 4.
constexpr ModeCode kModes[9] = {
    {"001", 0},     {"0001", 1},   {"0000011", 8}, {"000011", 7}, {"011", 6},
    {"1", 5},       {"010", 4},    {"000010", 3},  {"0000010", 2}};

// Leading zeros vanish in the number, so the length must travel with it: 0111 and 00111 both give
// code 7, with lengths 4 and 5.
constexpr CodeEntry Entry(const char* bits, uint16_t value) {
  uint16_t length = 0, code = 0;
  for (; bits[length]; ++length) code = static_cast<uint16_t>((code << 1) | (bits[length] - '0'));
  return CodeEntry{length, code, value};
}

// Entries 0..63 are the terminating codes and entry 63 + k is the make-up code for 64 * k, so a
// run from 64 to 2560 has its make-up code at 63 + run / 64. Run 1792 is k = 28: entry 91, the
// first of the extended codes.
struct RunTable {
  CodeEntry entries[104];
  constexpr RunTable(const char* const* terminating, const char* const* makeUp) : entries() {
    for (int i = 0; i < 64; ++i) entries[i] = Entry(terminating[i], static_cast<uint16_t>(i));
    for (int k = 1; k <= 40; ++k)
      entries[63 + k] = Entry(k <= 27 ? makeUp[k - 1] : kExtendedMakeUp[k - 28],
                              static_cast<uint16_t>(64 * k));
  }
};

constexpr RunTable kWhiteTable(kWhiteTerminating, kWhiteMakeUp);
constexpr RunTable kBlackTable(kBlackTerminating, kBlackMakeUp);

struct ModeTable {
  CodeEntry entries[9];
  constexpr ModeTable() : entries() {
    for (int i = 0; i < 9; ++i) entries[i] = Entry(kModes[i].bits, kModes[i].value);
  }
};
constexpr ModeTable kModeTable;

// A code tree: node 0 is the root, child index 0 means "no such code".
struct Tree {
  CodeNode nodes[255];
  int count;

  // The count starts at 1 because the root takes node 0. No link leads back to the root, which
  // frees index 0 to mean a missing child.
  constexpr Tree() : nodes(), count(1) {
    for (CodeNode& n : nodes) n = CodeNode{0, 0, 0};
    nodes[0] = CodeNode{kInnerNode, 0, 0};
  }

  // Follows the code from its highest bit down, adding the nodes that are missing, and puts the
  // value on the last one. Nothing checks that a code is not the start of another: the lists must
  // be prefix-free, since Walk stops at the first node with a value.
  constexpr void Insert(const CodeEntry& e) {
    int node = 0;
    for (int i = e.length - 1; i >= 0; --i) {
      bool one = (e.code >> i) & 1;
      int child = one ? nodes[node].one : nodes[node].zero;
      if (child == 0) {
        child = count++;
        nodes[child] = CodeNode{kInnerNode, 0, 0};
        if (one)
          nodes[node].one = static_cast<uint8_t>(child);
        else
          nodes[node].zero = static_cast<uint8_t>(child);
      }
      node = child;
    }
    nodes[node].value = e.value;
  }
};

// The EOL goes in last. T.4 lets any number of 0 fill bits stand before an
// EOL, and no code has more than eleven leading zeros, so the node reached
// after eleven zeros takes a further 0 as fill: its 0 child is itself. The
// walk then stays there over the fill until the EOL's 1 bit.
constexpr void InsertEol(Tree& tree) {
  tree.Insert(Entry(kEol, kEolCode));
  int node = 0;
  for (int i = 0; i < kEolZeros; ++i) node = tree.nodes[node].zero;
  tree.nodes[node].zero = static_cast<uint8_t>(node);
}

constexpr Tree MakeRunTree(const RunTable& table) {
  Tree tree;
  for (const CodeEntry& e : table.entries) tree.Insert(e);
  InsertEol(tree);
  return tree;
}

constexpr Tree MakeModeTree() {
  Tree tree;
  for (const CodeEntry& e : kModeTable.entries) tree.Insert(e);
  InsertEol(tree);
  return tree;
}

constexpr Tree kWhite = MakeRunTree(kWhiteTable);
constexpr Tree kBlack = MakeRunTree(kBlackTable);
constexpr Tree kMode = MakeModeTree();

// A slip in a code list that adds or loses a node stops the build here.
static_assert(kWhite.count == 213 && kBlack.count == 213, "run trees have 213 nodes");
static_assert(kMode.count == 25, "the mode tree has 25 nodes");

// Walks from the root over the kLookupBits bits of `bits`, exactly as the
// bit-by-bit reader does.
constexpr LookupEntry Walk(const CodeNode* tree, uint32_t bits, uint32_t width = kLookupBits) {
  int node = 0;
  for (uint32_t i = 0; i < width; ++i) {
    bool one = (bits >> (width - 1 - i)) & 1;
    int child = one ? tree[node].one : tree[node].zero;
    if (child == 0)
      return LookupEntry{tree[node].value, static_cast<uint8_t>(node), static_cast<uint8_t>(i + 1)};
    node = child;
    if (tree[node].value != kInnerNode)
      return LookupEntry{tree[node].value, static_cast<uint8_t>(node), static_cast<uint8_t>(i + 1)};
  }
  // Longer than `width`: for 13 bits only fill zeros before an EOL.
  return LookupEntry{kInnerNode, 0, 0};
}

// Two terminating codes, of `first` and then of `second`, at the front of
// the kPairBits bits of `bits`; bits 0 when they are not both there.
constexpr LookupPair Pair(const CodeNode* first, const CodeNode* second, uint32_t bits) {
  const LookupEntry a = Walk(first, bits, kPairBits);
  if (a.value >= 64 || a.bits >= kPairBits) return LookupPair{0, 0, 0, 0};
  const uint32_t left = kPairBits - a.bits;
  const LookupEntry b = Walk(second, bits & ((1u << left) - 1), left);
  if (b.value >= 64) return LookupPair{0, 0, 0, 0};
  return LookupPair{static_cast<uint8_t>(a.value), static_cast<uint8_t>(b.value),
                    static_cast<uint8_t>(a.bits + b.bits), 0};
}

constexpr LookupTables MakeLookupTables() {
  LookupTables t{};
  LookupEntry* const white = t.white;
  LookupEntry* const black = t.black;
  LookupEntry* const mode = t.mode;
  LookupEntry* const shortWhite = t.shortWhite;
  LookupEntry* const shortBlack = t.shortBlack;
  LookupEntry* const shortMode = t.shortMode;
  LookupEntry* const shortModeNext = t.shortModeNext;
  for (uint32_t bits = 0; bits < (1u << kLookupBits); ++bits) {
    white[bits] = Walk(kWhite.nodes, bits);
    black[bits] = Walk(kBlack.nodes, bits);
    mode[bits] = Walk(kMode.nodes, bits);
  }
  for (uint32_t bits = 0; bits < (1u << kShortBits); ++bits) {
    shortWhite[bits] = Walk(kWhite.nodes, bits, kShortBits);
    shortBlack[bits] = Walk(kBlack.nodes, bits, kShortBits);
    shortMode[bits] = Walk(kMode.nodes, bits, kShortBits);
    shortModeNext[bits] = LookupEntry{kInnerNode, 0, 0};
    const LookupEntry first = shortMode[bits];
    if (first.value < kModeVerticalFirst || first.value > kModeVerticalLast || first.bits >= kShortBits) continue;
    const uint32_t left = kShortBits - first.bits;
    const LookupEntry next = Walk(kMode.nodes, bits & ((1u << left) - 1), left);
    if (next.value >= kModeVerticalFirst && next.value <= kModeVerticalLast) shortModeNext[bits] = next;
  }
  for (uint32_t bits = 0; bits < (1u << kPairBits); ++bits) {
    t.runPairs[0][bits] = Pair(kBlack.nodes, kWhite.nodes, bits);
    t.runPairs[1][bits] = Pair(kWhite.nodes, kBlack.nodes, bits);
  }
  return t;
}

}  // namespace

constexpr LookupTables kLookupTables = MakeLookupTables();

const CodeEntry* const kWhiteCodes = kWhiteTable.entries;
const CodeEntry* const kBlackCodes = kBlackTable.entries;
const CodeEntry* const kModeCodes = kModeTable.entries;

// A walk starts at node 0. The sizes below count the nodes in use, not the whole array of 255.
const CodeNode* const kWhiteTree = kWhite.nodes;
const CodeNode* const kBlackTree = kBlack.nodes;
const CodeNode* const kModeTree = kMode.nodes;
int WhiteTreeSize() { return kWhite.count; }
int BlackTreeSize() { return kBlack.count; }
int ModeTreeSize() { return kMode.count; }

}  // namespace ombrel
