// JBIG2Decode: the PDF filter. Global segments and the page's embedded
// stream go through one decoder behind a fixed file header; the first page
// comes out as rows with 1 = white.
#include "frame/host.h"
#include "frame/stream_read.h"
#include "ombrel/jbig2.h"

namespace {

constexpr uint32_t kTransferSize = 8192;
// The decoder's options: kNoFileHeader clear, so that the fixed file header
// below comes first (bit 1 has no meaning to the codec).
constexpr uint32_t kDecodeOptions = 2;
static_assert((kDecodeOptions & DJbig2Codec::kNoFileHeader) == 0, "the file header is fed first");
// Sequential organisation with a page count: an embedded stream begins with
// a segment header (T.88 D.3).
constexpr uint8_t kEmbeddedFileHeader[13] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A,
                                             0x0A, 0x01, 0x00, 0x00, 0x00, 0x00};
// The largest single write: a page above 4 GiB goes out in pieces.
constexpr uint64_t kLargestWrite = uint64_t{1} << 31;

// Feeds `length` bytes from `position` of the stream to the decoder. A
// stream failure is returned; the decoder refusing more bytes only ends
// this source.
DSResult FeedSource(DJbig2Codec* codec, DSIO* stream, int64_t position, int64_t length,
                    uint8_t* transfer) {
  DSResult code = ombrel::SeekTo(stream, position);
  if (code < 0) return code;
  ombrel::PieceReader source(stream, length, kTransferSize, ombrel::ReadRule::kTakeRemaining);
  while (!source.Done()) {
    const ombrel::PieceRead read = source.Next(transfer);
    // A stream that serves less than asked (after the retry) is not failing
    // as long as bytes come; one that yields nothing is.
    if (read.got == 0) return read.code < 0 ? read.code : ombrel::kEndOfData;
    if (codec->PumpData(transfer, read.got) != 0) break;
  }
  return 0;
}

// The page's rows (1 = black) inverted into `row` as they are written out,
// one write a row.
DSResult WriteInvertedRows(DSIO* out, const DJBig2Image& image, uint8_t* row) {
  const uint32_t rowBytes = (image.width + 7) / 8;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* bits = image.Row(y);
    for (uint32_t x = 0; x < rowBytes; ++x) row[x] = static_cast<uint8_t>(~bits[x]);
    const DSResult code = ombrel::WriteAll(out, row, rowBytes);
    if (code < 0) return code;
  }
  return 0;
}

DSResult WriteRows(DSIO* out, const DJBig2Image& image, bool wholeBuffer) {
  if (wholeBuffer) {
    const uint8_t* bytes = image.bits;
    uint64_t left = uint64_t{image.stride} * image.height;
    while (left > 0) {
      const uint32_t piece = static_cast<uint32_t>(left < kLargestWrite ? left : kLargestWrite);
      const DSResult code = ombrel::WriteAll(out, bytes, piece);
      if (code < 0) return code;
      bytes += piece;
      left -= piece;
    }
    return 0;
  }
  const uint32_t rowBytes = (image.width + 7) / 8;
  for (uint32_t y = 0; y < image.height; ++y) {
    const DSResult code = ombrel::WriteAll(out, image.Row(y), rowBytes);
    if (code < 0) return code;
  }
  return 0;
}

}  // namespace

DSResult JBIG2Decode(DSIO* out, DSIO* in, int64_t inPosition, int64_t inLength, DSIO* globals,
                     int64_t globalsPosition, int64_t globalsLength, uint32_t* width,
                     uint32_t* height, int wholeBuffer) {
  using ombrel::kCodecFailed;
  ombrel::HostBlock transfer;
  if (!transfer.Allocate(kTransferSize)) return ombrel::kNoMemory;
  DJbig2Codec codec;
  codec.InitDecoder(kDecodeOptions, nullptr, nullptr, nullptr, 0);
  DJBig2Context* context = codec.GetContext();
  if (!context) return ombrel::kNoMemory;
  if (codec.PumpData(kEmbeddedFileHeader, sizeof kEmbeddedFileHeader) != 0) return kCodecFailed;

  DSResult code = ombrel::SeekTo(in, 0);
  if (code < 0) return code;
  // Global segments go into the same decoder first, so that the page's
  // segments find them by number.
  if (globals && globalsLength > 0) {
    code = FeedSource(&codec, globals, globalsPosition, globalsLength, transfer.data());
    if (code < 0) return code;
  }
  code = FeedSource(&codec, in, inPosition, inLength, transfer.data());
  if (code < 0) return code;
  if (context->state == DJBig2DataIn::kFailed) return ombrel::kNoMemory;

  if (codec.PreDecode() < 0) return ombrel::kNoMemory;
  if (codec.GetPagesCount() == 0) return kCodecFailed;
  uint32_t pageWidth = 0, pageHeight = 0, xResolution = 0, yResolution = 0;
  if (codec.GetPageInfo(0, pageWidth, pageHeight, xResolution, yResolution) != 0)
    return kCodecFailed;
  if (width) *width = pageWidth;
  if (height) *height = pageHeight;
  // A page with damaged segments still comes out, as a warning; a failing
  // last segment fails the page, as it always has.
  const int32_t decoded = codec.DecodePage(0);
  if (decoded == ombrel::kImageTooLarge || decoded == ombrel::kNoMemory) return decoded;
  if (decoded < 0) return kCodecFailed;
  const DJBig2Page* page = context->FindPage(1);
  if (!page || !page->image || !page->image->bits) return kCodecFailed;

  DJBig2Image& image = *page->image;
  // The page's size is the image's from here on; they agree after set-up.
  if (width) *width = image.width;
  if (height) *height = image.height;
  // Row by row, each row is inverted as it is copied out: inverting the
  // page in place first was a quarter of a text page's work. A row longer
  // than the transfer block takes a block of its own; without one, the page
  // is inverted in place as for the whole buffer.
  const uint32_t rowBytes = (image.width + 7) / 8;
  ombrel::HostBlock longRow;
  uint8_t* row = nullptr;
  if (!wholeBuffer)
    row = rowBytes <= kTransferSize ? transfer.data()
                                    : longRow.Allocate(rowBytes) ? longRow.data() : nullptr;
  if (row) {
    code = WriteInvertedRows(out, image, row);
  } else {
    image.Invert();
    code = WriteRows(out, image, wholeBuffer != 0);
  }
  if (code < 0) return code;
  return decoded == ombrel::kCodecWarning ? ombrel::kCodecWarning : code;
}
