// The DCT stream functions: JPEG_Core over host streams.
//
// JPEG_Stream reads compressed data or rows from one DSIO and writes rows or
// compressed data to another; each function runs one JPEG_Core operation
// on such an object. Compressed data moves in 4096-byte blocks, image data
// one row per read or write, so no whole image is held in memory.
#include <memory>

#include "frame/host.h"
#include "frame/stream_read.h"
#include "ombrel/jpeg_core.h"

namespace ombrel {
namespace {

class JPEG_Stream : public JPEG_Core {
 public:
  JPEG_Stream(DSIO* output, DSIO* input, int32_t mode)
      : m_input(input), m_output(output), m_mode(mode) {}

  // Write and row-read results are not acted on: a short row keeps what the
  // row held, and a failing output stream only loses data.
  void EncoderWriteData(uint8_t* data, uint32_t length) override {
    m_output->Write(data, length);
  }
  void EncoderGetData(uint8_t* data, uint32_t length) override { m_input->Read(data, length); }
  void DecoderGetData(uint8_t* data, uint32_t length) override { m_output->Write(data, length); }

  // Reads what there is, retrying once with the remaining count at the end
  // of the data. Nothing read ends the image.
  uint32_t DecoderFillData(uint8_t* data, uint32_t length) override {
    return ReadPiece(m_input, data, length, ReadRule::kTakeRemaining).got;
  }

  int32_t mode() const { return m_mode; }

 private:
  DSIO* m_input;
  DSIO* m_output;
  int32_t m_mode;  // the convert argument of Decode
};

}  // namespace
}  // namespace ombrel

using ombrel::JPEG_Stream;

int DCDDecode(DSIO* output, DSIO* input, int convert) {
  // The input is read from where it stands.
  std::unique_ptr<JPEG_Stream> codec(new JPEG_Stream(output, input, convert));
  if (!codec) return 0;
  uint32_t colour = 0, width = 0, height = 0;
  if (codec->ReadPageInfo(&colour, &width, &height) != ombrel::kImageSuccess) return 0;
  // A row count that never runs out delivers the image in one call. An
  // image decoded from damaged data is complete in size and counts as one.
  const int32_t code = codec->Decode(codec->mode(), 0xFFFFFFFFu);
  return code == ombrel::kImageSuccess || code == ombrel::kCodecWarning ? 1 : 0;
}

int32_t DCT_DecodeImage(DSIO* output, DSIO* input, int64_t position,
                        JPEG_COLOR_SPACE colorSpace) {
  DSResult code = ombrel::SeekTo(input, position);
  if (code < 0) return code;
  std::unique_ptr<JPEG_Stream> codec(new JPEG_Stream(output, input, 0));
  if (!codec) return ombrel::kNoMemoryF4;
  return codec->DecodeImage(nullptr, nullptr, colorSpace);
}

int32_t DCT_GetStreamInfo(DSIO* input, int64_t position, uint32_t& width, uint32_t& height,
                          uint32_t& components, uint32_t& bitsPerComponent,
                          JPEG_COLOR_SPACE& colorSpace) {
  DSResult code = ombrel::SeekTo(input, position);
  if (code < 0) return code;
  std::unique_ptr<JPEG_Stream> codec(new JPEG_Stream(nullptr, input, 0));
  if (!codec) return ombrel::kNoMemoryF4;
  return codec->GetStreamInfo(nullptr, width, height, components, bitsPerComponent, colorSpace);
}

int32_t DCT_Encode(DSIO* output, DSIO* input, uint32_t width, uint32_t height,
                   uint8_t components, uint8_t quality) {
  input->Seek(DS_SEEK_SET, 0);  // the result is not examined
  JPEG_Stream codec(output, input, 0);
  return codec.Encode(components == 1 ? 0 : 1, width, height, quality);
}

int32_t DCT_DecodeEx(DSIO* output, DSIO* input, int64_t position,
                     const DCTDecodeOptions& options) {
  DSResult code = ombrel::SeekTo(input, position);
  if (code < 0) return code;
  std::unique_ptr<JPEG_Stream> codec(new JPEG_Stream(output, input, options.convert));
  if (!codec) return ombrel::kNoMemoryF4;
  codec->SetColorTransform(options.colorTransform);
  codec->SetColourSpaceOrder(options.colourSpaceOrder);
  codec->SetFullPrecision(options.fullPrecision);
  if (options.colorSpace != JPEG_CS_UNKNOWN)
    return codec->DecodeImage(nullptr, nullptr, options.colorSpace);
  uint32_t colour = 0, width = 0, height = 0;
  code = codec->ReadPageInfo(&colour, &width, &height);
  if (code != ombrel::kImageSuccess) return code;
  return codec->Decode(options.convert, 0xFFFFFFFFu);
}

int32_t DCT_EncodeSamples(DSIO* output, DSIO* input, uint32_t width, uint32_t height,
                          uint8_t components, uint8_t quality, uint32_t bits) {
  if (bits != 8 && bits != 12) return ombrel::kUnsupportedParameters;
  input->Seek(DS_SEEK_SET, 0);  // as DCT_Encode
  JPEG_Stream codec(output, input, 0);
  codec.SetBits(bits);
  codec.SetFullPrecision(bits == 12);
  return codec.Encode(components == 1 ? 0 : 1, width, height, quality);
}
