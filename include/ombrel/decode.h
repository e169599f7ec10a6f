// One call per filter: decode or encode a PDF stream held in memory, with
// the stream's /DecodeParms, and one streaming decoder for every filter.
//
// The output of Decode and Decoder is what a PDF engine expects from the
// filter named in the stream's /Filter:
//   - the text, run-length, LZW and Flate filters: the decoded bytes (LZW
//     and Flate with a predictor: its rows of samples);
//   - image filters: packed rows of width * components * bits / 8 bytes
//     (rounded up to a whole byte), components in the colour space's order
//     (grey; R G B; C M Y K), no padding between rows; 16-bit samples are
//     big-endian;
//   - CCITTFaxDecode: 1 bit per pixel, 0 = black (1 = black with BlackIs1);
//   - JBIG2Decode: 1 bit per pixel, 0 = black, as PDF's filter gives them;
//     the data is a whole JBIG2 file when it starts with the file header
//     (then `page`, counted from 1, chooses the page), else an embedded
//     stream whose global segments are `jbig2Globals` (given with a whole
//     file, they serve it too);
//   - DCTDecode: grey, R G B or C M Y K (Adobe's inverted CMYK is given as
//     the file holds it), 8-bit samples, or 16-bit ones (0 to 4095) from
//     12-bit data; ColorTransform as PDF defines it;
//   - JPXDecode: the image's samples, grey or R G B.
// DecodeInfo tells the layout: width, height, components, bits, rowBytes.
//
// Results: 0 success; a warning (0x42...) when output was written but is
// partial or damaged: `info->damaged` counts the places of damage the
// decoder met during the call (the damage records of ombrel/damage.h raised
// on this thread), and kFewerRows when `rows` asked for more rows than the
// data hold; a failure (negative) otherwise, with nothing to rely on in the
// output. ombrel::DescribeResult gives plain words for every code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ombrel/frame.h"

struct DCTDecodeOptions;  // ombrel/jpeg.h

namespace ombrel {

enum class Filter { kASCIIHex, kASCII85, kRunLength, kLZW, kFlate, kCCITTFax, kDCT, kJPX, kJBIG2 };

// The filter of a PDF name, full ("FlateDecode") or abbreviated ("Fl",
// "CCF", "AHx", "A85", "RL", "LZW", "DCT"), in any case; false if unknown.
OMBREL_API bool ParseFilter(std::string_view pdfName, Filter* out);
// The filter's full PDF name ("FlateDecode").
OMBREL_API const char* FilterName(Filter filter);

// A warning: `rows` asked for more rows than the data hold; the rows that
// are there were written.
constexpr DSResult kFewerRows = DSCode(0x42050018);

// PDF's /DecodeParms, with PDF's defaults. Only the fields of the filter
// being decoded are used.
struct DecodeParms {
  // LZWDecode, FlateDecode: Predictor 1 none, 2 TIFF, 10-15 PNG, on rows of
  // Columns samples of Colors components of BitsPerComponent bits (the
  // output then has that row layout in DecodeInfo).
  int32_t predictor = 1, colors = 1, bitsPerComponent = 8, columns = 1, earlyChange = 1;
  // CCITTFaxDecode (its Columns is `columns`, PDF's default there 1728: set
  // it from the dictionary). rows 0: as many as the data hold; otherwise at
  // most that many rows are given, and fewer is the warning kFewerRows.
  int32_t k = 0, rows = 0;
  bool endOfLine = false, encodedByteAlign = false, endOfBlock = true, blackIs1 = false;
  // DamagedRowsBeforeError is accepted and not used: damaged rows are
  // always decoded as far as they go and counted. ColorTransform (DCT): -1
  // absent (PDF's rule: YCbCr for three components), 0 or 1 as given; an
  // Adobe marker in the file wins.
  int32_t damagedRowsBeforeError = 0, colorTransform = -1;
  // JBIG2Decode: the stream of /JBIG2Globals, if any (not copied).
  const uint8_t* jbig2Globals = nullptr;
  size_t jbig2GlobalsSize = 0;
  uint32_t page = 1;  // a whole JBIG2 file (recognised by its header): which page, from 1
};

struct DecodeInfo {
  uint32_t width = 0, height = 0, components = 0, bitsPerComponent = 0;  // 0: byte filters
  size_t rowBytes = 0;       // bytes of one packed row (0 for byte filters)
  uint32_t rowsDecoded = 0;  // whole rows in the output
  uint32_t damaged = 0;      // places of damage met
};

// Decodes inSize bytes at `in` into *out (replaced). `info` may be null.
OMBREL_API DSResult Decode(Filter filter, const DecodeParms& parms, const uint8_t* in,
                           size_t inSize, std::vector<uint8_t>* out, DecodeInfo* info = nullptr);

// Beyond /DecodeParms: what a caller other than a PDF engine may choose (the
// command line does). The defaults give exactly what Decode gives. OpenJPEG's
// worker threads are a setting of the process, not of a call:
// SetJpeg2000Threads in ombrel/jpeg2000.h.
struct DecodeChoices {
  // JPXDecode: an image with a palette gives its index values, one byte per
  // pixel (the palette is not applied), as PDF wants under an /Indexed
  // colour space; DecodeInfo then tells one component. Images without a
  // palette decode as without the choice.
  bool jpxPaletteIndices = false;
};

// What the image decoders found beyond DecodeInfo, for a caller that tells
// it in its own words (the command line's messages).
struct DecodeDetail {
  // The result of the filter's stream function or codec object, before
  // Decode folds it (damage under either facility into kCodecWarning,
  // success codes such as 0x02050000 into 0). For a whole JBIG2 file, 0 or
  // kCodecWarning (a damaged page or data cut inside a segment), or the
  // failure Decode gives.
  DSResult codecResult = 0;
  // JBIG2Decode, a whole file (the data begin with the file header):
  bool jbig2File = false;
  bool jbig2GlobalsRefused = false;  // jbig2Globals are not JBIG2 segments (kCodecFailed)
  bool jbig2DataRefused = false;     // the file's data are not JBIG2 segments (kNoImage)
  uint32_t jbig2Pages = 0;           // pages the file holds (kNoSuchPage for any other)
  // The page decoder's result: 0, kCodecWarning when segments were damaged
  // or failed (each sent its damage record, ombrel/damage.h), a failure.
  DSResult jbig2PageResult = 0;
  // The first segment the data end inside, decoded as far as its data go:
  // its number, the data bytes there are and the data bytes its header
  // announces.
  bool jbig2Cut = false;
  uint32_t jbig2CutSegment = 0;
  uint64_t jbig2CutHave = 0, jbig2CutLength = 0;
};

// Decode with choices, telling the detail too (`info` and `detail` may be
// null). Decode(filter, parms, in, inSize, out, info) is this call with
// DecodeChoices().
OMBREL_API DSResult Decode(Filter filter, const DecodeParms& parms, const DecodeChoices& choices,
                           const uint8_t* in, size_t inSize, std::vector<uint8_t>* out,
                           DecodeInfo* info, DecodeDetail* detail);

// Takes the rows Decode makes as they come, instead of a vector: Begin once
// with the layout (width, height, components, bits, rowBytes), before any
// bytes; then the output bytes in order, in pieces of any size. Returning
// false stops the decoding; Decode then fails with DS_E_IO.
class OMBREL_API RowSink {
 public:
  virtual ~RowSink();
  virtual bool Begin(const DecodeInfo& layout) = 0;
  virtual bool Take(const uint8_t* bytes, size_t size) = 0;
};

// Decode into a RowSink. A JBIG2 page (a whole file's or an embedded
// stream's) and a JPX image (without jpxPaletteIndices) are handed on row by
// row as the codec gives them, with no copy of the whole image; the other
// filters are decoded whole first. Begin is not called when the decoding
// fails before any output. An embedded JBIG2 stream's rows come once its page
// is decoded: when the sink refuses them, the detail and the layout are those
// of the decoding into a vector.
OMBREL_API DSResult Decode(Filter filter, const DecodeParms& parms, const DecodeChoices& choices,
                           const uint8_t* in, size_t inSize, RowSink* out, DecodeInfo* info,
                           DecodeDetail* detail);

// Whether JBIG2 data are a whole file (they begin with the file header) and
// not an embedded stream, as Decode tells them apart.
OMBREL_API bool IsJbig2File(const uint8_t* data, size_t size);

// The encoders' choices, with the command line's defaults.
struct EncodeParms {
  int32_t level = -1;     // Flate: zlib's level 0..9, -1 its default
  int32_t quality = 75;   // DCT: 0..100
  int32_t percent = 100;  // JPX: aimed size in % of the raw image, 1..100
  // CCITT: K as in /DecodeParms; the input rows are packed, 0 = black.
  int32_t k = 0;
  bool endOfLine = false, encodedByteAlign = false, endOfBlock = true;
  // Image size: CCITT takes columns and rows; DCT, JPX and JBIG2 take width
  // and height (columns and rows serve when width and height are 0).
  int32_t columns = 1728, rows = 0;
  uint32_t width = 0, height = 0;
  // DCT and JPX: 1 (grey) or 3 (R G B) components of 8 bits (JPX: a raw
  // code stream).
  uint32_t components = 1, bits = 8;
  // JBIG2 (rows packed, 0 = black, as JBIG2Decode gives them): 0 generic
  // region, 1 cropped generic region, 2 symbols; an embedded stream.
  uint32_t jbig2Mode = 0;
  // Flate and LZW: a predictor before the codec, as /DecodeParms names it
  // (1 none, 2 TIFF, 10-15 PNG) on rows of predictorColumns samples of
  // `colors` components of bitsPerComponent bits. (The row width has a
  // field of its own: `columns` keeps CCITT's default.)
  int32_t predictor = 1, colors = 1, bitsPerComponent = 8, predictorColumns = 1;
  // LZW: EarlyChange as in /DecodeParms (1: codes widen one code early).
  int32_t earlyChange = 1;
  // JBIG2: jbig2EndOfPage adds the end-of-page segment; jbig2File writes a
  // whole file (file header, sequential organisation, end of file) instead
  // of an embedded stream; jbig2Streaming codes generic regions with the
  // streaming region coder (modes 0 and 1, neither end of page nor file);
  // jbig2CompactSymbols codes symbol pages (mode 2) in the compact text
  // region layout, as the command line does.
  bool jbig2EndOfPage = false, jbig2File = false, jbig2Streaming = false;
  bool jbig2CompactSymbols = false;
  // DCT: `bits` 12 writes a 12-bit JPEG from 16-bit big-endian samples
  // (0 to 4095), the layout Decode gives for 12-bit data. JPX: `bits` 1
  // codes bilevel rows (one component, packed, 1 = white); jpxFile writes
  // a JP2 file instead of a raw code stream.
  bool jpxFile = false;
};

// Encodes inSize bytes at `in` into *out (replaced): the bytes a PDF stream
// with that /Filter holds. 0 or a failure code.
OMBREL_API DSResult Encode(Filter filter, const EncodeParms& parms, const uint8_t* in,
                           size_t inSize, std::vector<uint8_t>* out);

// The streaming encoder: the same shape as Decoder. Flate and LZW (with or
// without a predictor, either EarlyChange), ASCIIHex, ASCII85 and
// RunLength encode as the input comes, in bounded memory (tens of KiB
// whatever the sizes); so does CCITT when `rows` is given. DCT codes each
// row as it is whole (memory: a row and libjpeg's own buffers; at 12 bits
// libjpeg keeps the image's coefficients for its optimised tables and
// writes the data at the end); it takes the image's bytes and leaves any
// beyond them. CCITT without `rows`, JPX and JBIG2 keep the input and code
// it once inputEnds is given (memory: the input and the coded data). The
// bytes are those Encode gives for the same input, in any pieces of input
// and output.
class OMBREL_API Encoder {
 public:
  // An encoder, or null with *result set (the failure Encode gives for
  // these parameters, or kNoMemory).
  static std::unique_ptr<Encoder> Create(Filter filter, const EncodeParms& parms,
                                         DSResult* result);
  // Consumes input, produces output; inputEnds on the last call (with the
  // last input, or none). Returns 0 while more may come, 1 once the coded
  // data have been written whole, a failure code otherwise. *inUsed: input
  // bytes taken (the rest must be given again); *outWritten: bytes written
  // to `out`. Once it returned anything but 0, every further call returns
  // the same.
  virtual DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out,
                           size_t outSize, size_t* outWritten, bool inputEnds) = 0;
  virtual ~Encoder();
};

// One streaming shape for every filter. Flate, LZW, CCITT, the text filters
// and RunLength decode as the input comes, in bounded memory (a few tens of
// KiB whatever the sizes). DCT decodes row by row as the input comes: its
// memory is libjpeg's for the image (a few rows of MCUs; for a progressive
// or multi-scan file the coefficients of the whole image, whose rows come
// once the last scan is in) and a few tens of KiB of input, never the whole
// input or output. JPX and JBIG2 need the whole input: their decoders keep
// the input and produce the output once inputEnds is given (memory: the
// input and the output).
// The JBIG2 globals of `parms` must stay until the decoder has ended.
// The output bytes are those Decode gives for the same input, in any
// pieces of input and output; the result at the end is Decode's result
// (with 1 for Decode's 0).
class OMBREL_API Decoder {
 public:
  // A decoder, or null with *result set (the failure Decode would give for
  // these parameters, or kNoMemory).
  static std::unique_ptr<Decoder> Create(Filter filter, const DecodeParms& parms,
                                         DSResult* result);
  // Consumes input, produces output; inputEnds on the last call. Returns 0
  // while more may come, 1 when the data have ended, a warning or failure
  // code otherwise.
  //
  // *inUsed: input bytes taken (the rest must be given again); *outWritten:
  // bytes written to `out`. A call with no room left may take no input. Once
  // it returned anything but 0, every further call returns the same.
  virtual DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out,
                           size_t outSize, size_t* outWritten, bool inputEnds) = 0;
  // The layout of the output: known for the image filters once the header
  // has been read (the byte filters leave it 0); rowsDecoded and damaged
  // grow as the data are decoded.
  virtual const DecodeInfo& Info() const = 0;
  // Once Process has ended: the result the filter's stream function gives
  // for the same data (a damage warning under its own facility, kEndOfData
  // for text without its end marker ...), before the end result folds
  // damage into kCodecWarning; for callers that report as the stream
  // functions' callers do. DCT gives DCT_DecodeEx's result (0x02050000,
  // kCodecWarning or its failure); JPX and JBIG2 give Decode's result. 0
  // before the end.
  virtual DSResult CodecResult() const = 0;
  virtual ~Decoder();
};

// A row-wise DCT decoder with the choices of DCT_DecodeEx (ombrel/jpeg.h)
// instead of the engine's layout: DCDDecode's convert mode or an output
// colour space, the component order, /ColorTransform and 12-bit samples
// whole or narrowed. The rows, the result at the end (as Process gives it)
// and CodecResult (DCT_DecodeEx's result) are those DCT_DecodeEx gives for
// the same bytes; Info tells the layout of these rows once the header has
// been read. What `Create(Filter::kDCT, ...)` does for the command line's
// --convert and --colorspace. Null with *result set (kNoMemory) when it
// cannot be had.
OMBREL_API std::unique_ptr<Decoder> CreateDctDecoder(const DCTDecodeOptions& options,
                                                     DSResult* result);

// A read-only host stream over caller memory, without a copy. The memory
// must outlive the view and not change while it is read. Writes fail with
// DS_E_NOT_SUPPORTED.
class OMBREL_API MemoryView : public DSIO {
 public:
  MemoryView(const void* data, uint64_t size);

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;
  const uint8_t* DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                              int64_t* status) override;
  uint32_t DirectBlockSize() override;

 protected:
  int64_t CurrentPosition() override;
  int64_t DataSize() override;

 private:
  const uint8_t* m_data;
  uint64_t m_size;
  uint64_t m_position = 0;
};

}  // namespace ombrel
