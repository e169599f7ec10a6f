// JPEG2000_Stream's hooks and the J2K stream functions J2K_Decode,
// J2K_Encode and J2K_GetStreamInfo.
#include "frame/host.h"
#include "frame/stream_read.h"
#include "jpeg2000/jpeg2000_stream.h"

namespace ombrel {

int32_t JPEG2000_Stream::Input_Read(char* buffer, int32_t count) {
  if (!m_input || count <= 0) return 0;
  return static_cast<int32_t>(
      ReadPiece(m_input, buffer, static_cast<uint32_t>(count), ReadRule::kTakeRemaining).got);
}

int32_t JPEG2000_Stream::Input_Seek(int32_t offset, int32_t origin) {
  if (!m_input) return 1;
  int64_t result = origin == 0 ? m_input->Seek(0, m_basePosition + offset)
                               : m_input->Seek(origin, offset);
  return DSFailed(result) ? 1 : 0;
}

int32_t JPEG2000_Stream::Output_Write(char* buffer, int32_t count) {
  if (!m_output || count <= 0) return 0;
  int64_t result = m_output->Write(buffer, static_cast<uint32_t>(count));
  if (DSFailed(result)) {
    if (m_writeFailure == 0) m_writeFailure = DSHighHalf(result);
    return 0;
  }
  return static_cast<int32_t>(DSLowHalf(result));
}

int32_t JPEG2000_Stream::Output_Seek(int32_t offset, int32_t origin) {
  if (!m_output) return 1;
  return DSFailed(m_output->Seek(origin, offset)) ? 1 : 0;
}

JPEG2000_Stream::~JPEG2000_Stream() = default;

}  // namespace ombrel

using ombrel::JPEG2000_Stream;

int32_t J2K_GetStreamInfo(DSIO* input, int64_t position, uint32_t& width, uint32_t& height,
                          uint32_t& components, uint32_t& bitsPerComponent,
                          JPEG_COLOR_SPACE& colourSpace) {
  if (!input) return ombrel::kBadArgument;
  input->Seek(0, position);
  JPEG2000_Stream codec(input, nullptr, 0, position);
  width = height = components = bitsPerComponent = 0;
  uint16_t count = 0;
  uint8_t depth = 0;
  uint32_t space = 0;
  int32_t codeStream = 0;
  int32_t code = codec.GetPageInfo(&count, &height, &width, &depth, &space, &codeStream);
  if (code < 0) return code;
  components = count;
  colourSpace = count == 1 ? JPEG_CS_GRAYSCALE : JPEG_CS_RGB;
  // Decode writes bytes, or packed bits for a bilevel image.
  bitsPerComponent = count == 1 && depth == 0 ? 1 : 8;
  return 0;
}

namespace {

// J2K_Decode and J2K_DecodeEx; `written` reports the rows' components
// rather than the header's.
int32_t DecodeStream(DSIO* output, DSIO* input, uint32_t* width, uint32_t* height,
                     uint8_t* components, int64_t position, const J2KDecodeOptions& options,
                     bool written) {
  if (!output || !input || !width || !height || !components) return ombrel::kBadArgument;
  input->Seek(0, position);
  JPEG2000_Stream codec(input, output, 0, position);
  codec.SetColourSpaceOrder(options.colourSpaceOrder);
  codec.SetPaletteIndices(options.paletteIndices);
  uint16_t count = 0;
  uint8_t depth = 0;
  uint32_t space = 0;
  int32_t codeStream = 0;
  *width = *height = 0;
  if (codec.GetPageInfo(&count, height, width, &depth, &space, &codeStream) < 0) count = 0;
  *components = static_cast<uint8_t>(count);
  codec.Input_Seek(0, 0);
  DSResult result = codec.Decode();
  if (written && codec.WrittenComponents() != 0)
    *components = static_cast<uint8_t>(codec.WrittenComponents());
  // A write that failed ends the decoding; the caller gets the stream's code.
  if (result < 0 && codec.WriteFailure() < 0) return codec.WriteFailure();
  return result;
}

}  // namespace

int32_t J2K_Decode(DSIO* output, DSIO* input, uint32_t* width, uint32_t* height,
                   uint8_t* components, int64_t position) {
  return DecodeStream(output, input, width, height, components, position, J2KDecodeOptions(),
                      false);
}

int32_t J2K_DecodeEx(DSIO* output, DSIO* input, uint32_t* width, uint32_t* height,
                     uint8_t* components, int64_t position, const J2KDecodeOptions& options) {
  return DecodeStream(output, input, width, height, components, position, options, true);
}

int32_t J2K_Encode(DSIO* output, DSIO* input, uint32_t width, uint32_t height,
                   uint8_t components, uint8_t percentage) {
  if (!output || !input) return ombrel::kBadArgument;
  if (components != 1 && components != 3) return ombrel::kUnsupportedParameters;
  DSResult code = ombrel::HostCode(input->Seek(0, 0));
  if (code < 0) return code;
  if (static_cast<uint64_t>(components) * width > UINT32_MAX) return ombrel::kUnsupportedParameters;
  JPEG2000_Stream codec(input, output, static_cast<uint32_t>(components) * width, 0);
  uint64_t size = static_cast<uint64_t>(codec.RowLength()) * height;
  if (size == 0 || size > UINT32_MAX) return ombrel::kUnsupportedParameters;
  ombrel::HostBlock pixels(static_cast<size_t>(size));
  if (!pixels) return ombrel::kNoMemoryF4;
  // The rows come in one request; input that falls short is reported, not
  // encoded from whatever the block held.
  code = ombrel::ReadPiece(input, pixels.data(), static_cast<uint32_t>(size), ombrel::ReadRule::kExact)
             .code;
  if (code < 0) return code;
  return codec.Encode(JPEG2000_FMT_JPC, width, height, 8u * components, components, pixels.data(),
                      percentage);
}
