// DJbig2Codec in decoding mode: bytes in through the data-in parser, pages
// set up from their page information, and each page's segments decoded
// onto its image.
#include "jbig2/decode/data_in.h"
#include "jbig2/decode/diagnostics.h"
#include "jbig2/model/image.h"
#include "jbig2/model/owned.h"
#include "ombrel/jbig2.h"

namespace {

constexpr int32_t kNoSuchPage = ombrel::kNoSuchPage;
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;  // a data length left open (T.88 7.2.7)

// A segment that refers to one that is not there decodes without it, if it
// can; either way the data are damaged.
void NoteMissingReferred(const DJBig2Segment& segment) {
  for (size_t i = 0; i < segment.referred.size(); ++i) {
    const uint32_t number = segment.referred[i];
    if (segment.owner && segment.owner->FindSegment(number)) continue;
    ombrel::jbig2::NoteDamage("segment %u refers to segment %u, which is not there",
                              segment.number, number);
    return;
  }
}

// Appends the segment to page `number`, making the page when it is new.
// Hostile data may start a new page with every segment: FindPage's index
// keeps that linear.
bool AssignToPage(DJBig2Context* context, DJBig2Segment* segment, uint32_t number) {
  DJBig2Page* page = context->FindPage(number);
  if (!page) {
    ombrel::jbig2::Owned<DJBig2Page> made = ombrel::jbig2::MakeOwned<DJBig2Page>();
    if (!made) return false;
    made->number = number;
    if (!context->pages.Append(made.get())) return false;
    page = made.release();  // the context's list owns it now
  }
  return page->segments.Append(segment);
}

}  // namespace

DJbig2Codec::DJbig2Codec() : m_mode(0), m_context(nullptr) {}

DJbig2Codec::~DJbig2Codec() { ombrel::jbig2::FreeOwned(m_context); }

void DJbig2Codec::InitDecoder(uint32_t options, DJbig2Codec* globals, DJBig2Callback1 callback1,
                              DJBig2Callback2 callback2, int32_t userValue) {
  ombrel::jbig2::FreeOwned(m_context);
  m_context = ombrel::jbig2::MakeOwned<DJBig2Context>().release();  // the codec owns it
  m_mode |= kDecoding;
  if (!m_context) return;  // every later call then fails as without decoding mode
  m_context->options = options;
  m_context->userValue = userValue;
  m_context->callback1 = callback1;
  m_context->callback2 = callback2;
  m_context->state =
      (options & kNoFileHeader) ? DJBig2DataIn::kSequentialHeader : DJBig2DataIn::kFileHeader;
  if (globals && globals != this) m_context->parent = globals->m_context;
}

int32_t DJbig2Codec::PumpData(const unsigned char* bytes, uint32_t count) {
  using ombrel::jbig2::kLongFileHeader;
  using ombrel::jbig2::RunDataIn;
  if (!Decoding()) return -1;
  DJBig2Context* context = m_context;
  if (context->state == DJBig2DataIn::kFailed) return -1;
  if (!bytes) count = 0;

  if (context->input.empty()) {
    // The usual case: parse straight from the caller's bytes and keep only
    // an unfinished header.
    size_t consumed = 0;
    const int32_t result = RunDataIn(context, bytes, count, &consumed);
    size_t rest = count - consumed;
    // A rejected file header needs no more than its own bytes to be
    // rejected again next time.
    if (context->state == DJBig2DataIn::kFileHeader && rest > kLongFileHeader)
      rest = kLongFileHeader;
    if (rest && !context->input.Append(bytes + consumed, rest)) {
      context->state = DJBig2DataIn::kFailed;
      return -1;
    }
    return result;
  }

  if (context->state == DJBig2DataIn::kFileHeader) {
    // Complete the file header from the new bytes, then go on with the rest.
    const size_t wanted = kLongFileHeader - context->input.size();
    const size_t piece = count < wanted ? count : wanted;
    if (!context->input.Append(bytes, piece)) {
      context->state = DJBig2DataIn::kFailed;
      return -1;
    }
    const int32_t result = context->ParseInput();
    if (result != 0 || context->state == DJBig2DataIn::kFileHeader || piece == count)
      return result;
    return PumpData(bytes + piece, static_cast<uint32_t>(count - piece));
  }

  if (!context->input.Append(bytes, count)) {
    context->state = DJBig2DataIn::kFailed;
    return -1;
  }
  return context->ParseInput();
}

int32_t DJbig2Codec::PreDecode() {
  if (!Decoding()) return -1;
  DJBig2Context* context = m_context;
  // Assigning anew each time keeps a second call from listing segments twice.
  for (size_t i = 0; i < context->pages.size(); ++i) context->pages[i]->segments.Clear();
  int32_t result = 0;
  for (size_t i = 0; i < context->segments.size(); ++i) {
    DJBig2Segment* segment = context->segments[i];
    if (segment->pageAssociation != 0 &&
        !AssignToPage(context, segment, segment->pageAssociation))
      result = -1;
  }
  for (size_t i = 0; i < context->pages.size(); ++i) context->pages[i]->SetUp();
  return result;
}

uint32_t DJbig2Codec::GetPagesCount() {
  if (!Decoding()) return 0xFFFFFFFF;
  DJBig2Context* context = m_context;
  if (context->pages.empty()) {
    // Before PreDecode: one page per page information segment.
    for (size_t i = 0; i < context->segments.size(); ++i) {
      DJBig2Segment* segment = context->segments[i];
      if (segment->type != kJBig2PageInformation || segment->pageAssociation == 0 ||
          context->FindPage(segment->pageAssociation))
        continue;
      AssignToPage(context, segment, segment->pageAssociation);
    }
  }
  return static_cast<uint32_t>(context->pages.size());
}

int32_t DJbig2Codec::GetPageInfo(uint32_t pageIndex, uint32_t& width, uint32_t& height,
                                 uint32_t& xResolution, uint32_t& yResolution) {
  if (!Decoding()) return -1;
  DJBig2Page* page = m_context->FindPage(pageIndex + 1);
  if (!page) return kNoSuchPage;
  if (!page->infoKnown) page->SetUp();
  width = page->width;
  height = page->height;
  xResolution = page->xResolution;
  yResolution = page->yResolution;
  return 0;
}

int32_t DJbig2Codec::DecodePage(uint32_t pageIndex) {
  using namespace ombrel::jbig2;
  if (!Decoding()) return -1;
  DJBig2Page* page = m_context->FindPage(pageIndex + 1);
  if (!page) return 0;
  // The set-up comes before the image: a striped page of unknown height
  // learns its height there.
  const int32_t setUp = page->SetUp();
  if (setUp < 0) return setUp;
  if (!page->image) {
    if (!ImageSizeAllowed(page->width, page->height)) {
      Report(Severity::kWarning, "page %u is %u x %u pixels, above the ceiling", page->number,
             page->width, page->height);
      return ombrel::kImageTooLarge;
    }
    Owned<DJBig2Image> image = MakeOwned<DJBig2Image>();
    if (!image || !image->Create(page->width, page->height)) return ombrel::kNoMemory;
    image->Fill((page->flags >> 2) & 1);
    page->image = image.release();
  }
  int32_t result = 0;
  bool outOfMemory = false;
  uint32_t damagedSegments = 0;
  for (size_t i = 0; i < page->segments.size(); ++i) {
    DJBig2Segment* segment = page->segments[i];
    // Asked before decoding, which frees the data of some segments.
    const bool cut = !segment->decoded && !segment->Complete() && segment->dataLength != kUnknownLength;
    const size_t held = segment->data.size();
    ClearDamageNote();
    if (!segment->decoded) NoteMissingReferred(*segment);
    result = segment->Decode(page);
    if (cut) NoteDamage("the data end after %zu of %u bytes", held, segment->dataLength);
    // Only the last result reaches the caller (a damaged segment need not
    // spoil the page); earlier failures are seen here, and every damaged
    // segment makes the page a warning. Running out of memory is different:
    // the page is incomplete for no fault of the data, and that is never
    // reported as success.
    const char* note = DamageNote();
    if (result < 0) {
      ++damagedSegments;
      ReportSegmentDamage(ombrel::DamageSeverity::kIncomplete, segment->number,
                          "segment %u (type %u) of page %u failed to decode (%d)%s%s",
                          segment->number, segment->type, page->number, result,
                          note[0] ? ": " : "", note);
    } else if (result == ombrel::kCodecWarning || note[0]) {
      ++damagedSegments;
      ReportSegmentDamage(ombrel::DamageSeverity::kIncomplete, segment->number,
                          "segment %u (type %u) of page %u is damaged: %s", segment->number,
                          segment->type, page->number,
                          note[0] ? note : "decoded only in part");
    }
    if (result == ombrel::kNoMemory) outOfMemory = true;
  }
  ClearDamageNote();
  if (outOfMemory) return ombrel::kNoMemory;
  if (result < 0) return result;
  return damagedSegments ? ombrel::kCodecWarning : 0;
}

unsigned char* DJbig2Codec::GetPageData(uint32_t pageIndex) {
  if (!Decoding()) return nullptr;
  DJBig2Page* page = m_context->FindPage(pageIndex + 1);
  return page && page->image ? page->image->bits : nullptr;
}

void DJbig2Codec::FreePageData(uint32_t pageIndex) {
  if (!Decoding()) return;
  DJBig2Page* page = m_context->FindPage(pageIndex + 1);
  if (!page) return;
  ombrel::jbig2::FreeOwned(page->image);
}
