// Symbol dictionary segments (type 0): the header of T.88 7.4.2.1, the
// decoding procedure of 6.5 in both variants (arithmetic; Huffman with
// standard or custom tables and height-class collective bitmaps, MMR or
// uncompressed), refinement/aggregate coding of any number of instances
// (6.5.8.2) and the export flags (6.5.10).
//
// `symbols` holds copies of the input symbols (the exported symbols of the
// referred-to dictionaries, in reference order) followed by the new ones;
// `exported` points into it. The arithmetic contexts of generic and
// refinement coding can be taken over from the last referred-to dictionary
// and retained for a later one (flags bits 8 and 9, T.88 7.4.2.2).
#include <cstring>
#include <string>

#include "jbig2/coding/huffman.h"
#include "jbig2/coding/mq_decoder.h"
#include "jbig2/decode/diagnostics.h"
#include "jbig2/decode/generic_procedure.h"
#include "jbig2/decode/refinement_procedure.h"
#include "jbig2/decode/text_region_procedure.h"
#include "jbig2/model/big_endian.h"
#include "jbig2/model/image.h"
#include "jbig2/model/owned.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::ArithDecoder;
using ombrel::jbig2::BitReader;
using ombrel::jbig2::ReadU16;
using ombrel::jbig2::ReadU32;
using ombrel::jbig2::HuffmanResult;
using ombrel::jbig2::HuffmanTable;
using ombrel::jbig2::IntDecoder;
using ombrel::jbig2::MakeOwned;
using ombrel::jbig2::Owned;
using ombrel::jbig2::SelectHuffmanTable;
using ombrel::jbig2::TextRegionCoders;

namespace {

// Empty height classes decode no symbol; a few are tolerated, endless runs
// of them are not.
constexpr uint32_t kMaxEmptyHeightClasses = 1024;

// How a refinement/aggregate symbol of one instance is coded.
enum class SingleRefinement {
  kDirect,      // symbol ID, RDX, RDY and one refinement (T.88 6.5.8.2.2)
  kTextRegion,  // the text region procedure with one instance, as for several
};

class DictionaryDecoder {
 public:
  // `quiet`: a failure is neither reported nor noted (a first try).
  DictionaryDecoder(DJBig2SymbolDictionary& dictionary, SingleRefinement singles, bool quiet)
      : m_dict(dictionary), m_singles(singles), m_quiet(quiet) {}
  int32_t Run();

 private:
  // Reports the damage and leaves nothing exported; -1, or kNoMemory when
  // memory ran out (that is no damage of the data, and never ignored).
  int32_t Fail(const char* why) const;
  // Passes `ok` on, noting a failed allocation.
  bool Allocated(bool ok) {
    if (!ok) m_outOfMemory = true;
    return ok;
  }
  bool ParseHeader();
  bool CollectReferred();
  bool SetUpTables();
  bool SetUpContexts();
  bool DecodeField(IntDecoder& decoder, const HuffmanTable& table, int32_t* value, bool* oob);
  bool DecodeValue(IntDecoder& decoder, const HuffmanTable& table, int32_t* value);
  bool DecodeHeightClasses();
  Owned<DJBig2Image> DecodeDirect(uint32_t width, uint32_t height);
  Owned<DJBig2Image> DecodeAggregate(uint32_t width, uint32_t height);
  bool DecodeCollective(const DJBig2List<uint32_t>& widths, uint64_t totalWidth, uint32_t height);
  bool DecodeExports();
  // Takes `pixels` from the dictionary's pixel budget; false when spent.
  bool TakePixels(uint64_t pixels) {
    if (pixels > m_pixelBudget) return false;
    m_pixelBudget -= pixels;
    return true;
  }

  DJBig2SymbolDictionary& m_dict;
  const SingleRefinement m_singles;
  const bool m_quiet;
  bool m_outOfMemory = false;
  size_t m_offset = 0;  // start of the coded data
  bool m_huffman = false;          // SDHUFF
  bool m_refAgg = false;           // SDREFAGG
  uint32_t m_template = 0;         // SDTEMPLATE
  uint32_t m_refinementTemplate = 0;  // SDRTEMPLATE
  bool m_contextUsed = false;
  uint32_t m_inputCount = 0;       // SDNUMINSYMS
  uint32_t m_codeLength = 0;       // SBSYMCODELEN of the aggregates
  // What hostile counts may cost: the new symbols together hold at most a
  // page's worth of pixels, aggregates at most what the data can place.
  uint64_t m_pixelBudget = 0;
  uint64_t m_instanceBudget = 0;
  DJBig2List<const DJBig2SymbolDictionary*> m_inputs;
  DJBig2List<const DJBig2Segment*> m_tables;
  HuffmanTable m_tableDH, m_tableDW, m_tableBMSize, m_tableAggInst;
  // B.6, B.8, B.11 and B.15 of aggregate coding; B.1 for SBHUFFRSIZE and the
  // export runs.
  HuffmanTable m_tableFS, m_tableDS, m_tableDT, m_tableR, m_tableB1;
  ArithDecoder m_arith;
  BitReader m_bits{nullptr, 0};
  TextRegionCoders m_coders;
  IntDecoder m_iadh, m_iadw, m_iaex, m_iaai;
};

bool DictionaryDecoder::ParseHeader() {
  const uint8_t* p = m_dict.data.data();
  const size_t size = m_dict.data.size();
  if (size < 2) return false;
  const uint16_t flags = static_cast<uint16_t>(ReadU16(p));
  m_dict.flags = flags;
  m_huffman = flags & 1;
  m_refAgg = (flags >> 1) & 1;
  m_contextUsed = (flags >> 8) & 1;
  m_template = (flags >> 10) & 3;
  m_refinementTemplate = (flags >> 12) & 1;
  size_t offset = 2;
  if (!m_huffman) {
    const size_t atBytes = m_template == 0 ? 8 : 2;
    if (size < offset + atBytes) return false;
    for (size_t i = 0; i < 8; ++i)
      m_dict.at[i] = i < atBytes ? static_cast<int8_t>(p[offset + i]) : 0;
    offset += atBytes;
  }
  if (m_refAgg && m_refinementTemplate == 0) {
    if (size < offset + 4) return false;
    for (size_t i = 0; i < 4; ++i) m_dict.refinementAt[i] = static_cast<int8_t>(p[offset + i]);
    offset += 4;
  }
  if (size < offset + 8) return false;
  m_dict.exportedCount = ReadU32(p + offset);  // SDNUMEXSYMS
  m_dict.newCount = ReadU32(p + offset + 4);   // SDNUMNEWSYMS
  m_offset = offset + 8;
  return true;
}

bool DictionaryDecoder::CollectReferred() {
  if (!m_dict.owner) return true;
  for (size_t i = 0; i < m_dict.referred.size(); ++i) {
    const DJBig2Segment* segment = m_dict.owner->FindSegment(m_dict.referred[i]);
    if (!segment || segment == &m_dict) continue;
    if (segment->type == kJBig2SymbolDictionary) {
      if (!Allocated(m_inputs.Append(static_cast<const DJBig2SymbolDictionary*>(segment))))
        return false;
    } else if (segment->type == kJBig2Tables) {
      if (!Allocated(m_tables.Append(segment))) return false;
    }
  }
  // SDINSYMS: copies of the exported symbols of every input dictionary.
  for (size_t i = 0; i < m_inputs.size(); ++i) {
    const DJBig2List<DJBig2Image*>& exported = m_inputs[i]->exported;
    for (size_t j = 0; j < exported.size(); ++j) {
      Owned<DJBig2Image> copy(exported[j]->Copy());
      if (!Allocated(copy != nullptr)) return false;
      if (!Allocated(m_dict.symbols.Append(copy.get()))) return false;
      copy.release();  // the dictionary's symbols own it now
    }
  }
  if (m_dict.symbols.size() > UINT32_MAX) return false;
  m_inputCount = static_cast<uint32_t>(m_dict.symbols.size());
  return true;
}

bool DictionaryDecoder::SetUpTables() {
  if (!m_huffman) return true;
  const uint16_t flags = m_dict.flags;
  static const uint32_t kDH[] = {4, 5, 0, 0};
  static const uint32_t kDW[] = {2, 3, 0, 0};
  static const uint32_t kB1[] = {1, 0};
  size_t next = 0;
  // Custom tables are taken in the order SDHUFFDH, SDHUFFDW, SDHUFFBMSIZE,
  // SDHUFFAGGINST (7.4.2.1.6).
  if (!SelectHuffmanTable((flags >> 2) & 3, 3, kDH, m_tables, &next, &m_tableDH) ||
      !SelectHuffmanTable((flags >> 4) & 3, 3, kDW, m_tables, &next, &m_tableDW) ||
      !SelectHuffmanTable((flags >> 6) & 1, 1, kB1, m_tables, &next, &m_tableBMSize))
    return false;
  // The standard tables only fail for want of memory.
  if (!Allocated(m_tableB1.BuildStandard(1))) return false;
  if (m_refAgg) {
    if (!SelectHuffmanTable((flags >> 7) & 1, 1, kB1, m_tables, &next, &m_tableAggInst)) return false;
    // The fixed tables of aggregate coding (6.5.8.2.2, Table 17).
    if (!Allocated(m_tableFS.BuildStandard(6) && m_tableDS.BuildStandard(8) &&
                   m_tableDT.BuildStandard(11) && m_tableR.BuildStandard(15)))
      return false;
  }
  return true;
}

bool DictionaryDecoder::SetUpContexts() {
  const DJBig2SymbolDictionary* last = m_inputs.empty() ? nullptr : m_inputs[m_inputs.size() - 1];
  struct Contexts {
    bool needed;
    size_t size;
    uint8_t** target;
    size_t* targetSize;
    const uint8_t* inherited;
    size_t inheritedSize;
  } contexts[2] = {
      {!m_huffman, ombrel::jbig2::GenericContextSize(m_template), &m_dict.genericContexts,
       &m_dict.genericContextsSize, last ? last->genericContexts : nullptr,
       last ? last->genericContextsSize : 0},
      {m_refAgg, ombrel::jbig2::RefinementContextSize(m_refinementTemplate),
       &m_dict.refinementContexts, &m_dict.refinementContextsSize,
       last ? last->refinementContexts : nullptr, last ? last->refinementContextsSize : 0},
  };
  for (Contexts& c : contexts) {
    MKfree(*c.target);
    *c.target = nullptr;
    *c.targetSize = 0;
    if (!c.needed) continue;
    // Taking over statistics needs a dictionary that retained matching ones.
    if (m_contextUsed && (!c.inherited || c.inheritedSize != c.size)) return false;
    ombrel::jbig2::ContextArray made;
    if (!Allocated(made.Allocate(c.size))) return false;
    if (m_contextUsed) std::memcpy(made.data(), c.inherited, c.size);
    *c.target = made.Release();  // the dictionary's field owns it now
    *c.targetSize = c.size;
  }
  return true;
}

bool DictionaryDecoder::DecodeField(IntDecoder& decoder, const HuffmanTable& table, int32_t* value,
                                    bool* oob) {
  *oob = false;
  if (!m_huffman) {
    *oob = !decoder.Decode(m_arith, value);
    return true;
  }
  const HuffmanResult result = table.Decode(m_bits, value);
  *oob = result == HuffmanResult::kOutOfBand;
  return result != HuffmanResult::kFailed;
}

bool DictionaryDecoder::DecodeValue(IntDecoder& decoder, const HuffmanTable& table,
                                    int32_t* value) {
  bool oob = false;
  return DecodeField(decoder, table, value, &oob) && !oob;
}

Owned<DJBig2Image> DictionaryDecoder::DecodeDirect(uint32_t width, uint32_t height) {
  // 6.5.8.1, Table 16.
  ombrel::jbig2::GenericParams params;
  params.mmr = false;
  params.templateId = m_template;
  params.tpgdon = false;
  std::memcpy(params.at, m_dict.at, sizeof(params.at));
  Owned<DJBig2Image> image = MakeOwned<DJBig2Image>();
  if (!Allocated(image != nullptr)) return nullptr;
  if (!Allocated(image->Create(width, height)) ||
      ombrel::jbig2::DecodeGeneric(params, m_arith, m_dict.genericContexts, image.get()) != 0)
    return nullptr;
  return image;
}

Owned<DJBig2Image> DictionaryDecoder::DecodeAggregate(uint32_t width, uint32_t height) {
  // 6.5.8.2.1 REFAGGNINST.
  int32_t instances = 0;
  if (!DecodeValue(m_iaai, m_tableAggInst, &instances) || instances <= 0 ||
      uint64_t(instances) > m_instanceBudget)
    return nullptr;
  m_instanceBudget -= uint64_t(instances);
  Owned<DJBig2Image> image = MakeOwned<DJBig2Image>();
  if (!Allocated(image != nullptr)) return nullptr;
  const DJBig2List<DJBig2Image*>& known = m_dict.symbols;  // SBSYMS (6.5.8.2.4)
  int32_t result = -1;
  if (instances == 1 && m_singles == SingleRefinement::kDirect) {
    // 6.5.8.2.2: one refined symbol, its ID and offsets decoded directly.
    uint32_t id = 0;
    bool haveId = true;
    if (m_huffman)
      haveId = m_bits.ReadBits(m_codeLength, &id);
    else
      id = m_coders.iaid.Decode(m_arith);
    int32_t rdx = 0, rdy = 0;
    if (haveId && id < known.size() && DecodeValue(m_coders.iardx, m_tableR, &rdx) &&
        DecodeValue(m_coders.iardy, m_tableR, &rdy) && Allocated(image->Create(width, height))) {
      ombrel::jbig2::RefinementParams params;  // Table 18
      params.templateId = m_refinementTemplate;
      params.tpgron = false;
      params.reference = known[id];
      params.dx = rdx;
      params.dy = rdy;
      std::memcpy(params.at, m_dict.refinementAt, sizeof(params.at));
      result = ombrel::jbig2::DecodeRefinedBitmap(params, &m_tableB1, m_coders, image.get());
    }
  } else {
    // Several instances (or one, in the text region form): the text region
    // procedure with Table 17.
    ombrel::jbig2::TextRegionParams params;
    params.huffman = m_huffman;
    params.refine = true;
    params.width = width;
    params.height = height;
    params.instanceCount = static_cast<uint32_t>(instances);
    params.strips = 1;
    params.symbols = known.data();
    params.symbolCount = static_cast<uint32_t>(known.size());
    params.symbolCodeLength = m_codeLength;
    params.defaultPixel = 0;
    params.combinationOp = kJBig2ComposeOr;
    params.transposed = false;
    params.referenceCorner = ombrel::jbig2::kCornerTopLeft;
    params.sOffset = 0;
    params.tableFS = &m_tableFS;
    params.tableDS = &m_tableDS;
    params.tableDT = &m_tableDT;
    params.tableRDW = params.tableRDH = params.tableRDX = params.tableRDY = &m_tableR;
    params.tableRSize = &m_tableB1;
    params.refinementTemplate = m_refinementTemplate;
    std::memcpy(params.refinementAt, m_dict.refinementAt, sizeof(params.refinementAt));
    result = ombrel::jbig2::DecodeTextRegion(params, m_coders, image.get());
  }
  if (result != 0) return nullptr;  // a symbol cut short is damage of the whole dictionary
  return image;
}

bool DictionaryDecoder::DecodeCollective(const DJBig2List<uint32_t>& widths, uint64_t totalWidth,
                                         uint32_t height) {
  // 6.5.9: BMSIZE, then the bitmap MMR-coded or (BMSIZE 0) uncompressed.
  int32_t bmSize = 0;
  if (!DecodeValue(m_iadh, m_tableBMSize, &bmSize) || bmSize < 0) return false;
  m_bits.AlignToByte();
  if (totalWidth * height > JBig2PixelCeiling()) return false;
  DJBig2Image collective;
  if (!Allocated(collective.Create(static_cast<uint32_t>(totalWidth), height))) return false;
  const size_t start = m_bits.BytePosition();
  const size_t available = m_bits.size() - start;
  const uint8_t* bytes = m_bits.data() + start;
  size_t used = static_cast<size_t>(bmSize);
  if (bmSize == 0) {
    const size_t rowBytes = static_cast<size_t>((totalWidth + 7) / 8);
    used = rowBytes * height;
    if (used > available) return false;
    for (uint32_t y = 0; y < height; ++y)
      if (rowBytes) std::memcpy(collective.Row(y), bytes + y * rowBytes, rowBytes);
  } else {
    if (used > available) return false;
    size_t consumed = 0;
    const int32_t mmr =
        totalWidth ? ombrel::jbig2::DecodeGenericMmr(bytes, used, &collective, &consumed) : 0;
    if (!Allocated(mmr != ombrel::kNoMemory) || mmr < 0) return false;
  }
  if (!m_bits.SeekByte(start + used)) return false;
  // Cut the collective bitmap into the symbols, left to right.
  uint32_t x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    Owned<DJBig2Image> made = MakeOwned<DJBig2Image>();
    if (!Allocated(made != nullptr)) return false;
    if (!Allocated(made->Create(widths[i], height) && m_dict.symbols.Append(made.get())))
      return false;
    DJBig2Image* symbol = made.release();  // the dictionary's symbols own it now
    symbol->Compose(collective, 0, 0, static_cast<int32_t>(widths[i]), static_cast<int32_t>(height),
                    static_cast<int32_t>(x), 0, kJBig2ComposeReplace);
    x += widths[i];
  }
  return true;
}

bool DictionaryDecoder::DecodeHeightClasses() {
  const uint32_t newCount = m_dict.newCount;
  int64_t hcHeight = 0;           // HCHEIGHT
  uint32_t decodedCount = 0;      // NSYMSDECODED
  uint32_t emptyClasses = 0;
  const bool collective = m_huffman && !m_refAgg;
  DJBig2List<uint32_t> widths;    // SDNEWSYMWIDTHS of the current height class
  while (decodedCount < newCount) {
    int32_t hcdh = 0;
    if (!DecodeValue(m_iadh, m_tableDH, &hcdh)) return false;
    hcHeight += hcdh;
    if (hcHeight <= 0 || hcHeight > UINT32_MAX) return false;
    const uint32_t height = static_cast<uint32_t>(hcHeight);
    int64_t symWidth = 0;         // SYMWIDTH
    uint64_t totalWidth = 0;      // TOTWIDTH
    const uint32_t firstSymbol = decodedCount;  // HCFIRSTSYM
    widths.Clear();
    for (;;) {
      int32_t dw = 0;
      bool oob = false;
      if (!DecodeField(m_iadw, m_tableDW, &dw, &oob)) return false;
      if (oob) break;
      // More symbols than SDNUMNEWSYMS announced.
      if (decodedCount >= newCount) return false;
      // Symbols made from the fill past the data are no symbols.
      if (!m_huffman && m_arith.Exhausted()) return false;
      symWidth += dw;
      if (symWidth <= 0 || symWidth > UINT32_MAX) return false;
      const uint32_t width = static_cast<uint32_t>(symWidth);
      totalWidth += width;
      if (!TakePixels(uint64_t{width} * height) || !ombrel::jbig2::ImageSizeAllowed(width, height))
        return false;
      if (collective) {
        if (!Allocated(widths.Append(width))) return false;
      } else {
        Owned<DJBig2Image> symbol =
            m_refAgg ? DecodeAggregate(width, height) : DecodeDirect(width, height);
        if (!symbol) return false;
        if (!Allocated(m_dict.symbols.Append(symbol.get()))) return false;
        symbol.release();  // the dictionary's symbols own it now
      }
      ++decodedCount;
    }
    if (decodedCount == firstSymbol && ++emptyClasses > kMaxEmptyHeightClasses) return false;
    if (collective && !DecodeCollective(widths, totalWidth, height)) return false;
  }
  return true;
}

bool DictionaryDecoder::DecodeExports() {
  // 6.5.10: alternating runs of not exported / exported symbols.
  const size_t total = m_dict.symbols.size();
  size_t exIndex = 0;
  bool curExFlag = false;
  size_t runs = 0;
  while (exIndex < total) {
    int32_t run = 0;
    if (m_huffman) {
      if (m_tableB1.Decode(m_bits, &run) != HuffmanResult::kValue) return false;
    } else if (!m_iaex.Decode(m_arith, &run)) {
      return false;
    }
    if (run < 0 || static_cast<size_t>(run) > total - exIndex) return false;
    // Runs of length 0 make no progress; valid data has few of them.
    if (++runs > 2 * total + 2) return false;
    if (curExFlag) {
      for (size_t i = exIndex; i < exIndex + static_cast<size_t>(run); ++i)
        if (!Allocated(m_dict.exported.Append(m_dict.symbols[i]))) return false;
    }
    exIndex += static_cast<size_t>(run);
    curExFlag = !curExFlag;
  }
  return true;
}

int32_t DictionaryDecoder::Fail(const char* why) const {
  if (!m_quiet) {
    ombrel::jbig2::Report(ombrel::jbig2::Severity::kWarning, "symbol dictionary %u: %s",
                          m_dict.number, why);
    ombrel::jbig2::NoteDamage("symbol dictionary %u: %s", m_dict.number, why);
  }
  m_dict.exported.Clear();
  return m_outOfMemory ? ombrel::kNoMemory : -1;
}

int32_t DictionaryDecoder::Run() {
  if (!ParseHeader()) return Fail("header cut short");
  if (!CollectReferred()) return Fail("out of memory for the input symbols");
  const uint8_t* coded = m_dict.data.data() + m_offset;
  const size_t codedSize = m_dict.data.size() - m_offset;
  // Every new symbol costs coded data: with Huffman at least one bit (its
  // delta width), with arithmetic coding allow up to four symbols a bit.
  const uint64_t ceiling = m_huffman ? uint64_t{codedSize} * 8 : uint64_t{codedSize} * 32 + 1024;
  if (m_dict.newCount > ceiling) return Fail("more new symbols than the data can hold");
  m_pixelBudget = JBig2PixelCeiling();
  m_instanceBudget = m_huffman ? uint64_t{codedSize} * 8
                               : uint64_t{codedSize} * ombrel::jbig2::kArithInstancesPerByte + 256;
  const uint64_t total = uint64_t{m_inputCount} + m_dict.newCount;
  if (m_dict.exportedCount > total) return Fail("more exported symbols than symbols");
  if (!SetUpTables()) {
    for (const HuffmanTable* t : {&m_tableDH, &m_tableDW, &m_tableBMSize, &m_tableAggInst})
      Allocated(!t->OutOfMemory());
    return Fail("Huffman table selection invalid or missing");
  }
  if (!SetUpContexts()) return Fail("no retained coding contexts to take over");

  if (m_huffman) {
    m_bits = BitReader(coded, codedSize);
    m_coders.bits = &m_bits;
  } else {
    m_arith.Init(coded, codedSize);
    m_coders.arith = &m_arith;
  }
  m_coders.refinementContexts = m_dict.refinementContexts;
  // SBSYMCODELEN of 6.5.8.2.3: fixed for the whole dictionary.
  m_codeLength = ombrel::jbig2::SymbolCodeLength(total);
  if (m_huffman && m_codeLength == 0) m_codeLength = 1;
  if (m_refAgg && !m_huffman && !Allocated(m_coders.iaid.Init(m_codeLength)))
    return Fail("out of memory");

  if (!DecodeHeightClasses()) return Fail("symbol data damaged or cut short");
  if (!DecodeExports()) return Fail("export flags damaged or cut short");
  if (m_dict.exported.size() != m_dict.exportedCount)
    ombrel::jbig2::ReportSegmentDamage(ombrel::DamageSeverity::kRecovered, m_dict.number,
                                       "symbol dictionary %u: %u symbols exported, %u announced",
                                       m_dict.number, static_cast<uint32_t>(m_dict.exported.size()),
                                       m_dict.exportedCount);
  m_dict.exportedCount = static_cast<uint32_t>(m_dict.exported.size());
  return 0;
}

}  // namespace

DJBig2SymbolDictionary::~DJBig2SymbolDictionary() {
  ombrel::jbig2::FreeOwnedItems(symbols);
  MKfree(genericContexts);
  MKfree(refinementContexts);
}

int32_t DJBig2SymbolDictionary::Decode(DJBig2Page* page) {
  if (decoded) return 0;
  decoded = true;
  const int32_t referred = DecodeReferred(page);
  if (referred < 0) return referred == ombrel::kNoMemory ? referred : -1;
  int32_t result = 0;
  const bool refAgg = data.size() >= 2 && (ombrel::jbig2::ReadU16(data.data()) >> 1) & 1;
  if (!refAgg) {
    result = DictionaryDecoder(*this, SingleRefinement::kDirect, false).Run();
  } else {
    // An early encoder codes each single refinement with the whole text
    // region procedure (symbol ID, S and T, RI, the four refinement
    // fields), as aggregates of several instances are coded. Read the
    // standard way such data soon fail (an out-of-band RDX, as a rule);
    // the dictionary is then decoded again from its start in that form.
    // The first try's failure is no damage and stays unsaid.
    const std::string noted = ombrel::jbig2::DamageNote();
    result = DictionaryDecoder(*this, SingleRefinement::kDirect, true).Run();
    if (result == -1) {
      for (size_t i = 0; i < symbols.size(); ++i) delete symbols[i];
      symbols.Clear();
      exported.Clear();
      ombrel::jbig2::ClearDamageNote();
      if (!noted.empty()) ombrel::jbig2::NoteDamage("%s", noted.c_str());
      result = DictionaryDecoder(*this, SingleRefinement::kTextRegion, false).Run();
    }
  }
  // Statistics are kept only for a later dictionary that asks for them.
  if (result < 0 || !((flags >> 9) & 1)) {
    MKfree(genericContexts);
    MKfree(refinementContexts);
    genericContexts = refinementContexts = nullptr;
    genericContextsSize = refinementContextsSize = 0;
  }
  return result;
}
