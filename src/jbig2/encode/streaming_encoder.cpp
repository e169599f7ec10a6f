// DJBIG2_Codec: the row-streaming JBIG2 encoder. It writes its segment
// headers itself (no segment objects): the page information when a page
// starts, then one immediate lossless generic region whose data length is
// patched in at the end of the page, and optional end-of-page and end-of-file
// segments. The page image holds raw rows (1 = white) until each row is
// complemented into JBIG2 polarity just before it is coded.
#include <cstring>
#include <utility>

#include "frame/host.h"
#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_paths.h"
#include "jbig2/encode/generic_procedure.h"
#include "jbig2/encode/page_information_segment.h"
#include "jbig2/model/owned.h"
#include "jbig2/model/region_segment.h"
#include "jbig2/model/segment_header.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"

// The arithmetic coder of the open region.
class DJBig2StreamingCoder : public morvane::HostAllocated {
 public:
  ombrel::jbig2::MQEncoder encoder;
  uint8_t contexts[ombrel::jbig2::kGenericContextSizes[0]];  // template 0
};

DJBIG2_Codec::DJBIG2_Codec()
    : m_outputTaken(0),
      m_page(nullptr),
      m_coder(nullptr),
      m_received(0),
      m_initValue1(0),
      m_initValue2(0),
      m_segmentNumber(0),
      m_lengthField(0),
      m_regionOpen(false),
      m_pageWidth(0),
      m_pageHeight(0),
      m_xResolution(0),
      m_yResolution(0),
      m_pageNumber(0),
      m_pageFlags(0),
      m_row(0),
      m_options(0),
      m_x0(0),
      m_y0(0),
      m_x1(0),
      m_y1(0),
      m_in(nullptr),
      m_inLength(0),
      m_inConsumed(0),
      m_out(nullptr),
      m_outSize(0),
      m_outCopied(0) {}

DJBIG2_Codec::~DJBIG2_Codec() { FreePage(); }

void DJBIG2_Codec::FreePage() {
  ombrel::jbig2::FreeOwned(m_page);
  ombrel::jbig2::FreeOwned(m_coder);
}

int32_t DJBIG2_Codec::InitEncoder(uint32_t value1, int32_t value2) {
  m_initValue1 = value1;
  m_initValue2 = value2;
  return 0;
}

int32_t DJBIG2_Codec::StartSegment(uint8_t type, uint32_t page, uint32_t dataLength) {
  ++m_segmentNumber;
  ombrel::jbig2::SegmentHeaderFields fields;  // no referred-to segments
  fields.number = m_segmentNumber;
  fields.type = type;
  fields.pageAssociation = page;
  fields.dataLength = dataLength;
  return ombrel::jbig2::AppendSegmentHeader(&m_output, fields) ? 0 : -1;
}

int32_t DJBIG2_Codec::StartPage(uint32_t width, uint32_t height, uint32_t options,
                                uint32_t xResolution, uint32_t yResolution, uint32_t pageFlags) {
  FreePage();
  m_regionOpen = false;
  // A page without rows or columns has no row length to stream by.
  if (width == 0 || height == 0 || uint64_t{width} * height > JBig2PixelCeiling()) return -1;
  ++m_pageNumber;
  m_pageWidth = width;
  m_pageHeight = height;
  m_options = options;
  m_xResolution = xResolution;
  m_yResolution = yResolution;
  m_pageFlags = pageFlags;
  m_x0 = m_y0 = 0;
  m_x1 = width;
  m_y1 = height;
  m_row = 0;
  m_received = 0;
  // Always marked eventually lossless; never striped.
  if (StartSegment(kJBig2PageInformation, m_pageNumber, ombrel::jbig2::kPageInformationSize) < 0 ||
      !ombrel::jbig2::AppendPageInformation(&m_output, width, height, xResolution, yResolution,
                                            static_cast<uint8_t>(pageFlags | 0x01), 0))
    return -1;
  ombrel::jbig2::Owned<DJBig2Image> page = ombrel::jbig2::MakeOwned<DJBig2Image>();
  if (!page || !page->Create(width, height)) {
    FreePage();
    return -1;
  }
  m_page = page.release();  // the codec owns it until FreePage
  // Rows that never arrive code as white rather than as stale memory.
  m_page->Fill(1);
  return 0;
}

int32_t DJBIG2_Codec::SetInBuffer(const uint8_t* bytes, uint32_t length) {
  if (!m_page) return -1;
  m_in = bytes;
  m_inLength = length;
  m_inConsumed = 0;
  const uint32_t rowBytes = (m_pageWidth + 7) / 8;
  const uint64_t total = uint64_t{rowBytes} * m_pageHeight;
  while (m_received < total && m_inConsumed < length) {
    const uint32_t row = static_cast<uint32_t>(m_received / rowBytes);
    const uint32_t offset = static_cast<uint32_t>(m_received % rowBytes);
    uint32_t count = rowBytes - offset;
    if (count > length - m_inConsumed) count = length - m_inConsumed;
    std::memcpy(m_page->Row(row) + offset, bytes + m_inConsumed, count);
    m_inConsumed += count;
    m_received += count;
  }
  return m_received >= total ? 0 : 1;
}

void DJBIG2_Codec::EncodeOneLine() {
  uint8_t* row = m_page->Row(m_row);
  const uint32_t rowBytes = (m_page->width + 7) / 8;
  for (uint32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  ombrel::jbig2::EncodeGenericRowTemplate0(*m_page, m_row, m_coder->encoder, m_coder->contexts);
}

int32_t DJBIG2_Codec::Encode() {
  if (!m_page || m_regionOpen) return -1;
  if (m_options & kCrop) {
    uint32_t x0, y0, x1, y1;
    m_page->BoundingBox(1, &x0, &y0, &x1, &y1);  // the rows are still 1 = white
    if (x0 != 0 || y0 != 0 || x1 != m_page->width || y1 != m_page->height) {
      ombrel::jbig2::Owned<DJBig2Image> box = ombrel::jbig2::MakeOwned<DJBig2Image>();
      if (!box || !box->Create(x1 - x0, y1 - y0)) return -1;
      box->Compose(*m_page, 0, 0, static_cast<int32_t>(box->width),
                   static_cast<int32_t>(box->height), static_cast<int32_t>(x0),
                   static_cast<int32_t>(y0), kJBig2ComposeReplace);
      ombrel::jbig2::ReplaceOwned(m_page, std::move(box));
      m_pageWidth = m_page->width;
      m_pageHeight = m_page->height;
      m_x0 = x0;
      m_y0 = y0;
      m_x1 = x1;
      m_y1 = y1;
    }
  }
  // The symbol option codes what the crop left (the whole page without it).
  if (m_options & kSymbols) {
    const int32_t result = SymbolsEncode(nullptr);
    if (result <= 0) return result;  // coded with symbols, or failed
  }

  if (StartSegment(kJBig2ImmediateLosslessGenericRegion, m_pageNumber, 0) < 0) return -1;
  m_lengthField = m_outputTaken + m_output.size() - 4;
  m_regionOpen = true;
  // Region information (external combination operator OR), then the generic
  // region flags (template 0, no TPGDON) and the nominal AT pixels.
  if (!ombrel::jbig2::AppendRegionInformation(&m_output, m_x1 - m_x0, m_y1 - m_y0, m_x0, m_y0,
                                              0) ||
      !m_output.AppendByte(0) ||
      !m_output.Append(ombrel::jbig2::kNominalAt[0], sizeof ombrel::jbig2::kNominalAt[0]))
    return -1;
  m_coder = ombrel::jbig2::MakeOwned<DJBig2StreamingCoder>().release();  // freed by FreePage
  if (!m_coder) return -1;
  std::memset(m_coder->contexts, 0, sizeof m_coder->contexts);
  m_coder->encoder.Init(&m_output);
  for (m_row = 0; m_row < m_page->height; ++m_row) EncodeOneLine();
  return m_coder->encoder.Flush() ? 0 : -1;
}

int32_t DJBIG2_Codec::EndPage(int endOfPage) {
  int32_t result = 0;
  if (m_regionOpen) {
    const uint64_t produced = m_outputTaken + m_output.size();
    if (m_lengthField < m_outputTaken) {
      result = -1;  // the field has left already: the caller took unfinished bytes
    } else {
      const uint64_t length = produced - m_lengthField - 4;
      uint8_t* field = m_output.data() + (m_lengthField - m_outputTaken);
      for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
    m_regionOpen = false;
  }
  if (endOfPage && StartSegment(kJBig2EndOfPage, m_pageNumber, 0) < 0) result = -1;
  FreePage();
  return result;
}

int32_t DJBIG2_Codec::Finish(int endOfFile) {
  return endOfFile ? StartSegment(kJBig2EndOfFile, 0, 0) : 0;
}

uint32_t DJBIG2_Codec::GetAvailOut() {
  return m_output.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(m_output.size());
}

int32_t DJBIG2_Codec::SetOutBuffer(uint8_t* buffer, uint32_t size) {
  m_out = buffer;
  m_outSize = size;
  const uint32_t waiting = GetAvailOut();
  m_outCopied = waiting < size ? waiting : size;
  if (m_outCopied) std::memcpy(buffer, m_output.data(), m_outCopied);
  m_output.Consume(m_outCopied);
  m_outputTaken += m_outCopied;
  return 0;
}

int32_t DJBIG2_Codec::AddInfo(const char16_t*, const char16_t*) { return -1; }
