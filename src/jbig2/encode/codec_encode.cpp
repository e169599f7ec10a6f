// The encoding side of DJbig2Codec: pages are collected with AddPage; Encode
// turns each into segments (page information, the region or the symbol
// dictionary and text region carrying its pixels, optionally end of page),
// builds every segment's data and writes the segments - as an embedded
// stream, or as a file with header, sequential or random-access, optionally
// closed by an end-of-file segment (T.88 Annex D).
#include <cstring>
#include <utility>

#include "frame/host.h"
#include "jbig2/encode/codec_encode.h"
#include "jbig2/encode/generic_procedure.h"
#include "jbig2/encode/symbol_encoder.h"
#include "jbig2/model/owned.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::MakeOwned;
using ombrel::jbig2::Owned;

namespace {

// Page coding modes (options bits 4-7).
enum class PageMode : uint32_t {
  kGeneric = DJbig2Codec::kPageGeneric,
  kCroppedGeneric = DJbig2Codec::kPageCroppedGeneric,
  kSymbols = DJbig2Codec::kPageSymbols,
};

constexpr uint32_t kOptionEndOfPage = DJbig2Codec::kEndOfPage;
constexpr uint32_t kFlagSequential = DJbig2Codec::kSequential;
constexpr uint32_t kFlagFileHeader = DJbig2Codec::kFileHeader;
constexpr uint32_t kFlagEndOfFile = DJbig2Codec::kEndOfFile;

// Registers a new segment; the context owns it afterwards. False (segment
// freed) when it cannot be registered.
bool Register(DJBig2Context* context, Owned<DJBig2Segment> segment, uint8_t type, uint32_t page) {
  if (!segment || !context->RegisterSegment(segment.get(), type, page)) return false;
  segment.release();  // the context's list owns it now
  return true;
}

DSResult WriteBytes(DSIO* out, const uint8_t* bytes, size_t count) {
  if (count > UINT32_MAX) return ombrel::kCodecFailed;
  return ombrel::WriteAll(out, bytes, static_cast<uint32_t>(count));
}

DSResult WriteSegmentHeader(DSIO* out, const DJBig2Segment& segment) {
  DJBig2Bytes header;
  if (!segment.WriteHeader(&header)) return ombrel::kNoMemory;
  return WriteBytes(out, header.data(), header.size());
}

}  // namespace

void DJbig2Codec::InitEncoder(uint32_t options) {
  // A new context replaces whatever the codec held; decoding ends with it.
  ombrel::jbig2::FreeOwned(m_context);
  m_context = MakeOwned<DJBig2Context>().release();  // the codec owns it
  m_mode = kEncoding;
  if (m_context) m_context->options = options;
}

namespace {

// Makes `image` the next page (freed on failure).
int32_t AppendPage(DJBig2Context* context, Owned<DJBig2Image> image) {
  if (!image) return ombrel::kNoMemory;
  Owned<DJBig2Page> made = MakeOwned<DJBig2Page>();
  if (!made) return ombrel::kNoMemory;
  made->image = image.release();  // the page owns it now
  if (!context->pages.Append(made.get())) return ombrel::kNoMemory;
  DJBig2Page* page = made.release();  // the context's list owns it now
  page->width = page->image->width;
  page->height = page->image->height;
  page->xResolution = page->yResolution = 0;
  page->flags = 0;
  page->infoKnown = true;
  page->number = static_cast<uint32_t>(context->pages.size());
  return 0;
}

}  // namespace

int32_t DJbig2Codec::AddPage(DJBig2Image* image) {
  if (!Encoding() || !image) return -1;
  return AppendPage(m_context, Owned<DJBig2Image>(image->Copy()));
}

int32_t DJbig2Codec::AddPage(const unsigned char* bytes, uint32_t width, uint32_t height,
                             int32_t stride) {
  if (!Encoding()) return -1;
  const uint32_t rowBytes = (width + 7) / 8;
  if (stride == 0) stride = static_cast<int32_t>(DJBig2Image::StrideFor(width));
  if (height && (!bytes || (stride > 0 && static_cast<uint32_t>(stride) < rowBytes))) return -1;
  if (uint64_t{width} * height > JBig2PixelCeiling()) return ombrel::kImageTooLarge;
  Owned<DJBig2Image> image = MakeOwned<DJBig2Image>();
  if (!image || !image->Create(width, height)) return ombrel::kNoMemory;
  for (uint32_t y = 0; y < height && rowBytes; ++y)
    std::memcpy(image->Row(y), bytes + static_cast<int64_t>(y) * stride, rowBytes);
  return AppendPage(m_context, std::move(image));
}

namespace ombrel {
namespace jbig2 {

int32_t AddPageTakingPixels(DJbig2Codec* codec, DJBig2Image* image) {
  DJBig2Context* context = codec->GetContext();
  if (!context || !image) return -1;
  Owned<DJBig2Image> taken = MakeOwned<DJBig2Image>();
  if (!taken) return ombrel::kNoMemory;
  taken->width = image->width;
  taken->height = image->height;
  taken->stride = image->stride;
  taken->bits = image->bits;
  image->bits = nullptr;
  image->Destroy();
  return AppendPage(context, std::move(taken));
}

}  // namespace jbig2
}  // namespace ombrel

int32_t DJbig2Codec::EncodePage(DJBig2Page* page) {
  DJBig2Context* context = m_context;
  const uint32_t number = page->number;
  if (!Register(context, MakeOwned<DJBig2PageInformation>(), kJBig2PageInformation, number))
    return ombrel::kNoMemory;

  PageMode mode = static_cast<PageMode>((context->options >> kPageModeShift) & 0xF);
  // The generic region's coding when the symbol encoder made it already.
  DJBig2Bytes genericCoded;
  if (mode == PageMode::kSymbols) {
    // Hook of the symbol encoder: when its analysis fails (or, in the
    // compact coding, the symbols take more bytes than a generic region)
    // the page is coded as one generic region.
    if (ombrel::jbig2::EncodePageSymbols(context, page, &genericCoded) == 0) {
      ombrel::jbig2::FreeOwned(page->image);
    } else {
      mode = PageMode::kGeneric;
    }
  }
  if (mode == PageMode::kGeneric || mode == PageMode::kCroppedGeneric) {
    DJBig2Image* bitmap = page->image;
    uint32_t x0 = 0, y0 = 0, x1 = bitmap->width, y1 = bitmap->height;
    if (mode == PageMode::kCroppedGeneric) bitmap->BoundingBox(0, &x0, &y0, &x1, &y1);
    // An all-white page has the whole page as its box: it is coded whole.
    Owned<DJBig2Image> box;
    if (x0 != 0 || y0 != 0 || x1 != bitmap->width || y1 != bitmap->height) {
      box = MakeOwned<DJBig2Image>();
      if (!box || !box->Create(x1 - x0, y1 - y0)) return ombrel::kNoMemory;
      box->Compose(*bitmap, 0, 0, static_cast<int32_t>(box->width),
                   static_cast<int32_t>(box->height), static_cast<int32_t>(x0),
                   static_cast<int32_t>(y0), kJBig2ComposeReplace);
    }
    Owned<DJBig2GenericRegion> region = MakeOwned<DJBig2GenericRegion>();
    if (!region) return ombrel::kNoMemory;
    // The region owns its bitmap from here on: the box, or the page's image.
    if (box) {
      ombrel::jbig2::FreeOwned(page->image);
      region->bitmap = box.release();
    } else {
      region->bitmap = page->image;
      page->image = nullptr;
    }
    bitmap = region->bitmap;
    region->regionWidth = bitmap->width;
    region->regionHeight = bitmap->height;
    region->regionX = x0;
    region->regionY = y0;
    region->regionFlags = kJBig2ComposeOr;
    // Written now from the coding at hand; writing it again does nothing.
    if (!genericCoded.empty() &&
        ombrel::jbig2::WriteGenericRegionCoded(region.get(), nullptr, genericCoded) != 0)
      return ombrel::kNoMemory;
    if (!Register(context, std::move(region), kJBig2ImmediateLosslessGenericRegion, number))
      return ombrel::kNoMemory;
  } else if (mode != PageMode::kSymbols) {
    return -1;
  }
  page->flags = 0x01;  // eventually lossless
  if ((context->options & kOptionEndOfPage) &&
      !Register(context, MakeOwned<DJBig2Segment>(), kJBig2EndOfPage, number))
    return ombrel::kNoMemory;
  return 0;
}

int32_t DJbig2Codec::Encode(DSIO* out, uint32_t flags) {
  if (!Encoding()) return -1;
  DJBig2Context* context = m_context;
  for (size_t i = 0; i < context->pages.size(); ++i) {
    DJBig2Page* page = context->pages[i];
    // A page whose image went to its segments in an earlier Encode is coded
    // already; its segments are written again below.
    if (!page->image) continue;
    const int32_t result = EncodePage(page);
    if (result < 0) return result;
  }
  for (size_t i = 0; i < context->pages.size(); ++i) {
    DJBig2Page* page = context->pages[i];
    for (size_t j = 0; j < page->segments.size(); ++j) {
      const int32_t result = page->segments[j]->Write(page);
      if (result < 0) return result;
    }
  }
  // The end-of-file segment closes this call's output only and is not kept
  // among the context's segments: an Encode after this one (with more pages,
  // or the same again) writes it once, at its end.
  DJBig2Segment endOfFile;
  endOfFile.type = kJBig2EndOfFile;
  endOfFile.number = static_cast<uint32_t>(context->segments.size()) + 1;
  endOfFile.pageAssociation = 0;
  const bool withEndOfFile = (flags & kFlagEndOfFile) != 0;

  const bool fileHeader = (flags & kFlagFileHeader) != 0;
  if (fileHeader) {
    uint8_t header[13] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    header[8] = (flags & kFlagSequential) ? 1 : 0;  // the page count is always given
    const uint32_t pages = static_cast<uint32_t>(context->pages.size());
    for (int i = 0; i < 4; ++i) header[9 + i] = static_cast<uint8_t>(pages >> (24 - 8 * i));
    const DSResult result = WriteBytes(out, header, sizeof header);
    if (result < 0) return result;
  }
  const bool sequential = (flags & kFlagSequential) || !fileHeader;
  for (size_t i = 0; i < context->segments.size(); ++i) {
    const DJBig2Segment& segment = *context->segments[i];
    DSResult result = WriteSegmentHeader(out, segment);
    if (result >= 0 && sequential && !segment.data.empty())
      result = WriteBytes(out, segment.data.data(), segment.data.size());
    if (result < 0) return result;
  }
  if (withEndOfFile) {
    const DSResult result = WriteSegmentHeader(out, endOfFile);
    if (result < 0) return result;
  }
  if (!sequential) {
    for (size_t i = 0; i < context->segments.size(); ++i) {
      const DJBig2Segment& segment = *context->segments[i];
      if (segment.data.empty()) continue;
      const DSResult result = WriteBytes(out, segment.data.data(), segment.data.size());
      if (result < 0) return result;
    }
  }
  return 0;
}
