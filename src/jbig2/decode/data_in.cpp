// The data-in parser (T.88 7.2 and Annex D): one state machine that can stop
// after any byte and go on when more arrive.
//
// States follow the file organisations. Sequential: the file header, then
// header and data of each segment in turn. Random access: the file header,
// every segment header up to the end-of-file segment, then the data of the
// segments in header order. An embedded stream (no file header) starts in
// the sequential header state. Segment data goes straight from the offered
// bytes into the segment through Feed; only an incomplete header is left
// for the caller to keep, so the caller's buffer holds at most one header.
//
// In the sequential organisation an end-of-file segment does not end the
// parsing: further bytes are read as segment headers.
#include "jbig2/decode/data_in.h"

#include <cstring>

#include "jbig2/decode/diagnostics.h"
#include "jbig2/model/big_endian.h"
#include "jbig2/model/owned.h"
#include "jbig2/model/t88_layout.h"

namespace ombrel {
namespace jbig2 {
namespace {

constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kShortFileHeader = 9;
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
// Generic region data: region information, then the flags byte.
using ombrel::jbig2::kRegionInfoSize;

enum class Step { kGoOn, kWait, kStop };

class DataIn {
 public:
  DataIn(DJBig2Context* context, const uint8_t* bytes, size_t count)
      : m_context(context), m_bytes(bytes), m_count(count) {}

  int32_t Run(size_t* consumed) {
    Step step = Step::kGoOn;
    while (step == Step::kGoOn) {
      switch (m_context->state) {
        case DJBig2DataIn::kFileHeader:
          step = FileHeader();
          break;
        case DJBig2DataIn::kSequentialHeader:
        case DJBig2DataIn::kRandomAccessHeaders:
          step = SegmentHeader();
          break;
        case DJBig2DataIn::kSequentialBody:
        case DJBig2DataIn::kRandomAccessBodies:
          step = SegmentData();
          break;
        case DJBig2DataIn::kEndOfFile:
          if (m_position < m_count) {
            Report(Severity::kWarning, "Garbage beyond end of file");
            m_position = m_count;
          }
          m_result = 1;
          step = Step::kStop;
          break;
        case DJBig2DataIn::kFailed:
        default:
          m_result = -1;
          step = Step::kStop;
          break;
      }
    }
    *consumed = m_position;
    return m_result;
  }

 private:
  size_t Available() const { return m_count - m_position; }
  const uint8_t* Here() const { return m_bytes + m_position; }

  Step Fail(const char* why) {
    Report(Severity::kFatal, "%s", why);
    m_context->state = DJBig2DataIn::kFailed;
    m_result = -1;
    return Step::kStop;
  }

  Step FileHeader() {
    if (Available() < kShortFileHeader) return Step::kWait;
    if (std::memcmp(Here(), kFileId, sizeof kFileId) != 0) {
      // The state stays: every later call fails the same way.
      m_result = Report(Severity::kFatal, "Not a JBIG2 file header");
      return Step::kStop;
    }
    const uint8_t flags = Here()[8];
    const bool pageCountKnown = (flags & 0x02) == 0;
    const size_t length = pageCountKnown ? kLongFileHeader : kShortFileHeader;
    if (Available() < length) return Step::kWait;

    m_context->fileHeaderFlags = flags;
    if (flags & 0xFC)
      Report(Severity::kWarning,
             "reserved bits (2-7) of file header flags are not zero (0x%02x)", flags);
    if (pageCountKnown) {
      const uint32_t pages = ReadU32(Here() + 9);
      if (pages == 1)
        Report(Severity::kInfo, "file header indicates a single page document");
      else
        Report(Severity::kInfo, "file header indicates a %u page document", pages);
      // Only a hint for the page list: a count the data does not bear out
      // must not cost memory, and running short of it here is no failure.
      constexpr uint32_t kPageHint = 256;
      m_context->pages.Reserve(pages < kPageHint ? pages : kPageHint);
    }
    if (flags & 0x01) {
      Report(Severity::kDebug, "file header indicates sequential organization");
      m_context->state = DJBig2DataIn::kSequentialHeader;
    } else {
      Report(Severity::kDebug, "file header indicates random-access organization");
      m_context->state = DJBig2DataIn::kRandomAccessHeaders;
    }
    m_position += length;
    return Step::kGoOn;
  }

  Step SegmentHeader() {
    DJBig2Segment* segment = nullptr;
    const int32_t length = JBig2ParseSegmentHeader(Here(), Available(), &segment);
    if (length == 0) return Step::kWait;
    if (length < 0) return Fail("out of memory reading a segment header");
    ombrel::jbig2::Owned<DJBig2Segment> owned(segment);
    segment->owner = m_context;
    if (!m_context->segments.Append(segment)) return Fail("out of memory reading a segment header");
    owned.release();  // the context's list owns it now
    m_position += static_cast<size_t>(length);
    if (m_context->state == DJBig2DataIn::kSequentialHeader)
      m_context->state = DJBig2DataIn::kSequentialBody;
    else if (segment->type == kJBig2EndOfFile)
      m_context->state = DJBig2DataIn::kRandomAccessBodies;
    return Step::kGoOn;
  }

  Step SegmentData() {
    const bool sequential = m_context->state == DJBig2DataIn::kSequentialBody;
    if (m_context->bodyIndex >= m_context->segments.size()) {
      m_context->state =
          sequential ? DJBig2DataIn::kSequentialHeader : DJBig2DataIn::kEndOfFile;
      return Step::kGoOn;
    }
    DJBig2Segment* segment = m_context->segments[m_context->bodyIndex];
    const bool fed = segment->type == kJBig2ImmediateGenericRegion &&
                             segment->dataLength == kUnknownLength
                         ? FeedUnknownLength(segment)
                         : Feed(segment, Available());
    if (!fed) return Fail("out of memory receiving segment data");
    if (!segment->Complete()) return Step::kWait;

    ++m_context->bodyIndex;
    if (sequential)
      m_context->state = DJBig2DataIn::kSequentialHeader;
    else if (m_context->bodyIndex >= m_context->segments.size())
      m_context->state = DJBig2DataIn::kEndOfFile;
    return Step::kGoOn;
  }

  // Hands up to `count` of the offered bytes to the segment; false when its
  // data could not grow to hold what it took.
  bool Feed(DJBig2Segment* segment, size_t count) {
    while (count > 0) {
      const uint32_t piece = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
      const size_t held = segment->data.size();
      const uint32_t taken = segment->Feed(Here(), piece);
      m_position += taken;
      if (segment->data.size() - held != taken) return false;
      if (taken < piece) break;
      count -= taken;
    }
    return true;
  }

  // T.88 7.2.7 and 7.4.6.4: an immediate generic region may leave its data
  // length unknown (0xFFFFFFFF). Its data then ends with 0xFF 0xAC (MMR:
  // 0x00 0x00) and a four-byte row count, which the coded data cannot
  // contain. Once the end is seen the segment gets its true length, and its
  // region height becomes the row count, which is how many rows were coded.
  bool FeedUnknownLength(DJBig2Segment* segment) {
    // The fixed part comes first: it tells MMR from arithmetic coding and
    // how many AT bytes follow the flags byte.
    size_t fixed = FixedGenericSize(*segment);
    while (segment->data.size() < fixed) {
      const size_t wanted = fixed - segment->data.size();
      const size_t piece = wanted < Available() ? wanted : Available();
      if (piece == 0) return true;
      if (!segment->data.Append(Here(), piece)) return false;
      m_position += piece;
      fixed = FixedGenericSize(*segment);
    }

    const bool mmr = segment->data.data()[kRegionInfoSize] & 1;
    const uint8_t first = mmr ? 0x00 : 0xFF;
    const uint8_t second = mmr ? 0x00 : 0xAC;
    const uint8_t* data = segment->data.data();
    const size_t held = segment->data.size();
    const size_t total = held + Available();
    auto at = [&](size_t k) { return k < held ? data[k] : Here()[k - held]; };
    // A marker seen earlier whose row count had not all arrived starts in
    // the last five bytes held; everything before them was searched already.
    size_t k = held >= fixed + 5 ? held - 5 : fixed;
    for (; k + 1 < total; ++k)
      if (at(k) == first && at(k + 1) == second) break;
    if (k + 1 >= total || k + 6 > total) {
      // No end yet, or its row count is still to come: keep everything.
      const size_t piece = Available();
      if (!segment->data.Append(Here(), piece)) return false;
      m_position += piece;
      return true;
    }
    const size_t end = k + 6;
    const size_t piece = end - held;
    if (!segment->data.Append(Here(), piece)) return false;
    m_position += piece;
    segment->dataLength = static_cast<uint32_t>(end);
    uint8_t* bytes = segment->data.data();
    const uint32_t rows = ReadU32(bytes + end - 4);
    if (rows < ReadU32(bytes + 4)) {
      const uint8_t height[4] = {uint8_t(rows >> 24), uint8_t(rows >> 16), uint8_t(rows >> 8),
                                 uint8_t(rows)};
      std::memcpy(bytes + 4, height, sizeof height);
    }
    return true;
  }

  // Region information, flags byte and AT bytes of a generic region: the
  // part before the coded data.
  static size_t FixedGenericSize(const DJBig2Segment& segment) {
    const size_t flagsEnd = kRegionInfoSize + 1;
    if (segment.data.size() < flagsEnd) return flagsEnd;
    const uint8_t flags = segment.data.data()[kRegionInfoSize];
    if (flags & 1) return flagsEnd;                        // MMR: no AT pixels
    return flagsEnd + (((flags >> 1) & 3) == 0 ? 8 : 2);  // GBTEMPLATE 0: four AT pixels
  }

  DJBig2Context* m_context;
  const uint8_t* m_bytes;
  size_t m_count;
  size_t m_position = 0;
  int32_t m_result = 0;
};

}  // namespace

int32_t RunDataIn(DJBig2Context* context, const uint8_t* bytes, size_t count, size_t* consumed) {
  return DataIn(context, bytes, count).Run(consumed);
}

}  // namespace jbig2
}  // namespace ombrel

int32_t DJBig2Context::ParseInput() {
  size_t consumed = 0;
  const int32_t result =
      ombrel::jbig2::RunDataIn(this, input.data(), input.size(), &consumed);
  input.Consume(consumed);
  return result;
}
