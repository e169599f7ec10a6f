// JBIG2 (ITU-T T.88): the object model behind the codec — growable
// storage, the 1-bit image, the segment classes with their parsed fields,
// pages and the context of one codec. Included by ombrel/jbig2.h (the codec
// API) and ombrel/jbig2_streaming.h.
//
// JBIG2 data is a sequence of segments. Every segment is kept as an object of
// the class for its type, holding its header fields and its data bytes; pages
// list the segments associated with them. Decoding parses each segment's data
// and draws it onto its page; encoding builds a segment's data from an image
// and writes it after its header.
//
// Images are 1 bit per pixel, 1 = black, rows padded to a multiple of four
// bytes, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/frame.h"

class DJBig2Context;
class DJBig2Page;
namespace ombrel {
namespace jbig2 {
template <typename Item>
class NumberIndex;
}  // namespace jbig2
}  // namespace ombrel

// ---------------------------------------------------------------------------
// Growable storage with the growth rules of the JBIG2 code: byte buffers grow
// to at least 8192 bytes at first, then by half their capacity (rounded up to
// a multiple of 4096 when that is still too small); pointer and number lists
// to at least 8 entries, then by half (rounded up to a multiple of 4).

class OMBREL_API DJBig2Bytes {
 public:
  DJBig2Bytes() = default;
  ~DJBig2Bytes();
  DJBig2Bytes(const DJBig2Bytes&) = delete;
  DJBig2Bytes& operator=(const DJBig2Bytes&) = delete;

  // Makes room for `extra` more bytes; false (nothing changed) when the
  // memory cannot be had.
  bool Reserve(size_t extra);
  bool Append(const void* bytes, size_t count);
  bool AppendByte(uint8_t byte) { return Append(&byte, 1); }
  bool AppendU16(uint32_t value);  // big-endian
  bool AppendU32(uint32_t value);  // big-endian
  // Drops the first `count` bytes.
  void Consume(size_t count);
  // Shrinks the capacity to the size.
  void Trim();
  void Clear();  // size 0, memory kept
  void Free();   // size 0, memory released

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }

 private:
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// A list of trivially copyable values (numbers or pointers); owns only its
// storage, never what pointers in it point to.
template <typename T>
class DJBig2List {
 public:
  DJBig2List() = default;
  ~DJBig2List() { MKfree(m_items); }
  DJBig2List(const DJBig2List&) = delete;
  DJBig2List& operator=(const DJBig2List&) = delete;

  bool Append(const T& item) {
    if (m_size == m_capacity && !Grow(m_size + 1)) return false;
    m_items[m_size++] = item;
    return true;
  }
  // Room for `count` entries in all; false when the memory cannot be had.
  bool Reserve(size_t count) { return count <= m_capacity || Grow(count); }
  void Clear() { m_size = 0; }
  void RemoveLast() {
    if (m_size) --m_size;
  }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T& operator[](size_t i) { return m_items[i]; }
  const T& operator[](size_t i) const { return m_items[i]; }
  T* data() { return m_items; }
  const T* data() const { return m_items; }

 private:
  bool Grow(size_t needed) {
    size_t capacity = m_capacity == 0 ? 8 : m_capacity + m_capacity / 2;
    if (capacity < needed) {
      if (needed > SIZE_MAX - 3) return false;
      capacity = (needed + 3) & ~size_t(3);
    }
    if (capacity > SIZE_MAX / sizeof(T)) return false;
    void* grown = MKreallocI(m_items, capacity * sizeof(T), ombrel::kAllocationTag);
    if (!grown) return false;
    m_items = static_cast<T*>(grown);
    m_capacity = capacity;
    return true;
  }

  T* m_items = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// ---------------------------------------------------------------------------
// The 1-bit image.

// Combination operators of regions and symbols (T.88 6.4.1, 7.4.1).
enum DJBig2ComposeOp : int32_t {
  kJBig2ComposeOr = 0,
  kJBig2ComposeAnd = 1,
  kJBig2ComposeXor = 2,
  kJBig2ComposeXnor = 3,
  kJBig2ComposeReplace = 4,
};

class OMBREL_API DJBig2Image : public morvane::HostAllocated {
 public:
  DJBig2Image() = default;
  ~DJBig2Image();
  DJBig2Image(const DJBig2Image&) = delete;
  DJBig2Image& operator=(const DJBig2Image&) = delete;

  // Allocates width x height pixels, not cleared. False (and no pixels) when
  // the memory cannot be had or the size is above the pixel ceiling. A
  // zero-sized image has no pixels and succeeds.
  bool Create(uint32_t width, uint32_t height);
  void Destroy();
  // A new image with the same size and pixels; null when out of memory.
  DJBig2Image* Copy() const;

  // Combines the width x height rectangle of `source` at (sourceX, sourceY)
  // into this image at (x, y). Clipped to both images; an operator outside
  // 0..4 does nothing.
  void Compose(const DJBig2Image& source, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t sourceX, int32_t sourceY, int32_t op);
  // The whole source at (x, y).
  void Compose(const DJBig2Image& source, int32_t x, int32_t y, int32_t op) {
    Compose(source, x, y, static_cast<int32_t>(source.width), static_cast<int32_t>(source.height),
            0, 0, op);
  }
  // Smallest rectangle (x1, y1 exclusive) holding every pixel that differs
  // from `background` (0 or 1); the whole image when there is none.
  void BoundingBox(int32_t background, uint32_t* x0, uint32_t* y0, uint32_t* x1,
                   uint32_t* y1) const;
  // Complements every pixel byte.
  void Invert();
  // Every pixel byte 0x00 (value 0) or 0xFF (any other value).
  void Fill(int32_t value);
  // Whether rows a and b hold the same pixels (padding ignored); a row
  // outside the image never compares equal.
  bool CompareRows(int64_t a, int64_t b) const;

  // Pixel access for the plain paths and tests; outside the image reads 0
  // and writes nothing.
  int GetPixel(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return (bits[y * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void SetPixel(int64_t x, int64_t y, int value) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t& byte = bits[y * stride + (x >> 3)];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    byte = static_cast<uint8_t>(value ? byte | mask : byte & ~mask);
  }
  uint8_t* Row(uint32_t y) { return bits + static_cast<size_t>(y) * stride; }
  const uint8_t* Row(uint32_t y) const { return bits + static_cast<size_t>(y) * stride; }

  static uint32_t StrideFor(uint32_t width) { return ((width + 7) / 8 + 3) & ~3u; }

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  uint8_t* bits = nullptr;
};

namespace ombrel {
// Largest width x height a JBIG2 page or region may have; larger ones are
// refused with 0x820503EA before anything is allocated. Default 2^31.
OMBREL_API uint64_t JBig2PixelCeiling();
OMBREL_API void SetJBig2PixelCeiling(uint64_t pixels);
}  // namespace ombrel
// Callers written against the unqualified names keep them.
using ombrel::JBig2PixelCeiling;
using ombrel::SetJBig2PixelCeiling;

// ---------------------------------------------------------------------------
// Segments.

// Segment types of T.88 7.3.
enum DJBig2SegmentType : uint8_t {
  kJBig2SymbolDictionary = 0,
  kJBig2IntermediateTextRegion = 4,
  kJBig2ImmediateTextRegion = 6,
  kJBig2ImmediateLosslessTextRegion = 7,
  kJBig2PatternDictionary = 16,
  kJBig2IntermediateHalftoneRegion = 20,
  kJBig2ImmediateHalftoneRegion = 22,
  kJBig2ImmediateLosslessHalftoneRegion = 23,
  kJBig2IntermediateGenericRegion = 36,
  kJBig2ImmediateGenericRegion = 38,
  kJBig2ImmediateLosslessGenericRegion = 39,
  kJBig2IntermediateRefinementRegion = 40,
  kJBig2ImmediateRefinementRegion = 42,
  kJBig2ImmediateLosslessRefinementRegion = 43,
  kJBig2PageInformation = 48,
  kJBig2EndOfPage = 49,
  kJBig2EndOfStripe = 50,
  kJBig2EndOfFile = 51,
  kJBig2Profiles = 52,
  kJBig2Tables = 53,
  kJBig2Extension = 62,
  kJBig2TypeUnset = 255,
};

class OMBREL_API DJBig2Segment : public morvane::HostAllocated {
 public:
  DJBig2Segment() = default;
  virtual ~DJBig2Segment();
  DJBig2Segment(const DJBig2Segment&) = delete;
  DJBig2Segment& operator=(const DJBig2Segment&) = delete;

  // Appends at most (data length - bytes held) bytes; returns the bytes
  // taken (also when they could not be stored for want of memory).
  virtual uint32_t Feed(const uint8_t* bytes, uint32_t count);
  // Type-specific decoding onto `page`; negative on failure. Runs once.
  virtual int32_t Decode(DJBig2Page* page);
  // Unused query slot: null in every class.
  virtual void* Query();
  // Decodes every referred-to segment that can be found; stops at the first
  // negative result; returns the last result (0 without references).
  virtual int32_t DecodeReferred(DJBig2Page* page);
  // The same walk, calling Write.
  virtual int32_t WriteReferred(DJBig2Page* page);
  // Type-specific building of the data bytes; runs once.
  virtual int32_t Write(DJBig2Page* page);

  // Whether the segment holds its whole data.
  bool Complete() const { return data.size() >= dataLength; }
  // Appends this segment's header (T.88 7.2) to `out`; false when out of memory.
  bool WriteHeader(DJBig2Bytes* out) const;

  DJBig2Context* owner = nullptr;
  uint32_t number = 0;
  uint8_t flagBits = 0;  // bit 7 deferred non-retain, bit 6 4-byte page association
  uint8_t type = kJBig2TypeUnset;
  DJBig2List<uint32_t> referred;
  uint32_t pageAssociation = 0;
  DJBig2Bytes data;
  uint32_t dataLength = 0;
  bool decoded = false;
  bool written = false;
};

namespace ombrel {
// Parses one segment header from `bytes`. On success returns the header
// length and sets *segment to a new object of the class for its type; 0 with
// *segment null when the header is not complete yet; -1 when the object
// cannot be allocated.
OMBREL_API int32_t JBig2ParseSegmentHeader(const uint8_t* bytes, size_t count,
                                           DJBig2Segment** segment);
}  // namespace ombrel
using ombrel::JBig2ParseSegmentHeader;

// The region segment information field (T.88 7.4.1) and the region bitmap.
class OMBREL_API DJBig2RegionSegment : public DJBig2Segment {
 public:
  ~DJBig2RegionSegment() override;
  // Parses the region information from the first 17 data bytes (zeros
  // stand in for missing bytes).
  int32_t Decode(DJBig2Page* page) override;
  // Appends width, height, x, y and the flags byte to the data.
  int32_t Write(DJBig2Page* page) override;

  // Composes the region bitmap onto the page image with the region's
  // external combination operator (T.88 8.2; the page's default stands in
  // for the invalid values 5-7).
  void ComposeOntoPage(DJBig2Page* page) const;
  // The operator ComposeOntoPage uses.
  int32_t PageComposeOp(const DJBig2Page* page) const;

  uint32_t regionWidth = 0;
  uint32_t regionHeight = 0;
  uint32_t regionX = 0;
  uint32_t regionY = 0;
  uint8_t regionFlags = 0;  // bits 0-2: external combination operator
  DJBig2Image* bitmap = nullptr;  // owned

 protected:
  // The start every region type's decoding shares: the region information,
  // the decoded mark (set first, so that a damaged segment is tried once),
  // then the referred-to segments. 0, or the first failure.
  int32_t DecodeRegionStart(DJBig2Page* page);
};

class OMBREL_API DJBig2SymbolDictionary : public DJBig2Segment {
 public:
  DJBig2SymbolDictionary();  // AT pixels at their nominal places
  ~DJBig2SymbolDictionary() override;
  int32_t Decode(DJBig2Page* page) override;
  int32_t Write(DJBig2Page* page) override;

  // Decoding: every symbol of the dictionary (input symbols, then new ones);
  // exported: the symbols text regions referring to this dictionary see
  // (T.88 6.5.10). Encoding: `symbols` are the images to code, all exported.
  DJBig2List<DJBig2Image*> symbols;   // owned
  DJBig2List<DJBig2Image*> exported;  // points into `symbols` (decoding)
  uint32_t exportedCount = 0;  // SDNUMEXSYMS
  uint32_t newCount = 0;       // SDNUMNEWSYMS
  uint16_t flags = 0;          // the symbol dictionary flags word
  int8_t at[8];                // SDATX/SDATY pairs
  int8_t refinementAt[4] = {-1, -1, -1, -1};       // SDRATX/SDRATY pairs
  // Arithmetic coding contexts kept for a later dictionary (flag bit 9).
  uint8_t* genericContexts = nullptr;     // owned
  size_t genericContextsSize = 0;
  uint8_t* refinementContexts = nullptr;  // owned
  size_t refinementContextsSize = 0;
};

// One placement of a symbol in a text region (encoding).
struct DJBig2TextInstance {
  uint32_t x;
  uint32_t y;
  uint32_t symbol;  // index into the symbols of the region's dictionaries, in order
};

class OMBREL_API DJBig2TextRegion : public DJBig2RegionSegment {
 public:
  ~DJBig2TextRegion() override;
  int32_t Decode(DJBig2Page* page) override;
  int32_t Write(DJBig2Page* page) override;

  // Encoding: the dictionaries the region uses and its placements.
  DJBig2List<DJBig2SymbolDictionary*> dictionaries;  // not owned
  DJBig2List<DJBig2TextInstance> instances;
  uint32_t instanceCount = 0;  // SBNUMINSTANCES
  bool huffman = false;        // SBHUFF
  bool refinement = false;     // SBREFINE
  uint32_t stripSize = 1;      // SBSTRIPS
  uint32_t referenceCorner = 1;  // REFCORNER: 0 bottom left, 1 top left, 2 bottom right, 3 top right
  bool transposed = false;     // TRANSPOSED
  uint32_t combinationOp = 0;  // SBCOMBOP
  uint32_t defaultPixel = 0;   // SBDEFPIXEL
  int32_t sOffset = 0;         // SBDSOFFSET
  uint32_t refinementTemplate = 0;  // SBRTEMPLATE
  uint16_t huffmanFlags = 0;
  int8_t refinementAt[4] = {-1, -1, -1, -1};
};

class OMBREL_API DJBig2PatternDictionary : public DJBig2Segment {
 public:
  ~DJBig2PatternDictionary() override;
  int32_t Decode(DJBig2Page* page) override;
  int32_t Write(DJBig2Page* page) override;

  DJBig2List<DJBig2Image*> patterns;  // owned, GRAYMAX + 1 of them
  uint32_t patternWidth = 0;   // HDPW
  uint32_t patternHeight = 0;  // HDPH
};

class OMBREL_API DJBig2HalftoneRegion : public DJBig2RegionSegment {
 public:
  int32_t Decode(DJBig2Page* page) override;
  int32_t Write(DJBig2Page* page) override;
};

class OMBREL_API DJBig2GenericRegion : public DJBig2RegionSegment {
 public:
  DJBig2GenericRegion();  // AT pixels at their nominal places
  int32_t Decode(DJBig2Page* page) override;
  int32_t Write(DJBig2Page* page) override;

  // Encoding parameters (decoding reads them from the data).
  bool mmr = false;
  uint32_t templateId = 0;  // GBTEMPLATE
  bool tpgdon = false;
  int8_t at[8];  // GBATX/GBATY pairs
};

class OMBREL_API DJBig2RefinementRegion : public DJBig2RegionSegment {
 public:
  int32_t Decode(DJBig2Page* page) override;
  int32_t Write(DJBig2Page* page) override;
};

class OMBREL_API DJBig2PageInformation : public DJBig2Segment {
 public:
  int32_t Decode(DJBig2Page* page) override;
  int32_t Write(DJBig2Page* page) override;
};

class OMBREL_API DJBig2EndOfStripe : public DJBig2Segment {
 public:
  int32_t Decode(DJBig2Page* page) override;
  // The end row (valid once decoded).
  uint32_t endRow = 0;
};

// ---------------------------------------------------------------------------
// Pages and the context.

class OMBREL_API DJBig2Page : public morvane::HostAllocated {
 public:
  DJBig2Page() = default;
  ~DJBig2Page();
  DJBig2Page(const DJBig2Page&) = delete;
  DJBig2Page& operator=(const DJBig2Page&) = delete;

  // Page set-up: reads the page information (and, for a striped page of
  // unknown height, its end-of-stripe rows). 0, or negative on failure.
  int32_t SetUp();

  bool infoKnown = false;
  uint32_t number = 0;
  uint32_t height = 0xFFFFFFFF;
  uint32_t width = 0;
  uint32_t xResolution = 0;
  uint32_t yResolution = 0;
  uint16_t maxStripeSize = 0;  // 15 bits
  bool striped = false;
  uint8_t flags = 0;
  uint8_t defaultOp = 0;       // flags bits 3-4
  bool opOverridden = false;   // flags bit 6
  DJBig2Image* image = nullptr;  // owned
  DJBig2List<DJBig2Segment*> segments;  // not owned
};

// Data-in states of the decoder.
enum class DJBig2DataIn : int32_t {
  kFileHeader = 0,
  kSequentialHeader = 1,
  kSequentialBody = 2,
  kRandomAccessHeaders = 3,
  kRandomAccessBodies = 4,
  kEndOfFile = 5,
  kFailed = 6,  // memory ran out while receiving: nothing more is taken
};

typedef long (*DJBig2Callback1)(long&, void*, const unsigned char*, long);
typedef long (*DJBig2Callback2)(long&, long, long, long, long, long, long, const unsigned char*,
                                unsigned long, long);

class OMBREL_API DJBig2Context : public morvane::HostAllocated {
 public:
  DJBig2Context() = default;
  ~DJBig2Context();
  DJBig2Context(const DJBig2Context&) = delete;
  DJBig2Context& operator=(const DJBig2Context&) = delete;

  // The first segment with that number here, else in the parent contexts;
  // null when none has it. Through an index of this context's segments,
  // built as questions come (the parents are walked: a context lent as
  // globals to several codecs is only read by them).
  DJBig2Segment* FindSegment(uint32_t number) const;
  // The first page with that number, or null; through an index too.
  DJBig2Page* FindPage(uint32_t number) const;
  // Encoding: gives the segment its type, page and owner, appends it,
  // numbers it (1, 2, ...) and adds it to page (pageAssociation - 1).
  // False when out of memory; the segment is then not registered.
  bool RegisterSegment(DJBig2Segment* segment, uint8_t type, uint32_t pageAssociation);
  // Runs the data-in parser over the unread input; the PumpData result.
  int32_t ParseInput();

  int32_t userValue = 0;
  DJBig2Callback1 callback1 = nullptr;
  DJBig2Callback2 callback2 = nullptr;
  DJBig2Bytes input;  // received and not yet consumed
  DJBig2DataIn state = DJBig2DataIn::kFileHeader;
  uint8_t fileHeaderFlags = 0;
  size_t bodyIndex = 0;
  DJBig2List<DJBig2Segment*> segments;  // owned
  uint32_t options = 0;
  DJBig2Context* parent = nullptr;
  DJBig2List<DJBig2Page*> pages;  // owned

 private:
  // The lookups of FindSegment and FindPage (owned; made on first use).
  mutable ombrel::jbig2::NumberIndex<DJBig2Segment>* m_segmentIndex = nullptr;
  mutable ombrel::jbig2::NumberIndex<DJBig2Page>* m_pageIndex = nullptr;
};
