// JPEG2000::Encode: raw rows (one byte per pixel, or B, G, R triples) into a
// JP2 file or a raw code stream through Output_Write, aiming at a
// percentage of the raw size. The coded data are built in host memory and
// written in order once complete: Output_Seek is not used.
//
// The target becomes OpenJPEG's compression ratio raw size / target size
// for a single quality layer on the reversible 5/3 wavelet; 100 % and more
// ask for no rate limit at all, which codes the image losslessly.
#include <cmath>

#include "frame/host.h"
#include "jpeg2000/openjpeg_glue.h"

namespace ombrel {
namespace {

// Resolution levels OpenJPEG can make of the smaller side: each level halves
// it, and the coarsest must keep at least one sample.
OPJ_UINT32 ResolutionsFor(uint32_t width, uint32_t height) {
  uint32_t side = width < height ? width : height;
  OPJ_UINT32 levels = 1;
  while (levels < 6 && (side >> levels) >= 1) ++levels;
  return levels;
}

}  // namespace
}  // namespace ombrel

int32_t JPEG2000::Encode(JPEG2000_Fmt format, uint32_t width, uint32_t height,
                         uint32_t bitsPerPixel, uint32_t components, uint8_t* pixels,
                         uint32_t percentage) {
  using namespace ombrel;
  if (!pixels) return kBadArgument;
  if ((bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24) ||
      (components != 1 && components != 3) ||
      (format != JPEG2000_FMT_JP2 && format != JPEG2000_FMT_JPC))
    return kUnsupportedParameters;
  if (width == 0 || height == 0) return kUnsupportedParameters;

  OPJ_UINT32 precision = bitsPerPixel == 1 ? 1 : 8;
  opj_image_cmptparm_t parts[3] = {};
  for (uint32_t c = 0; c < components; ++c) {
    parts[c].dx = parts[c].dy = 1;
    parts[c].w = width;
    parts[c].h = height;
    parts[c].prec = precision;
    parts[c].sgnd = 0;
  }
  OpjImage image(opj_image_create(components, parts, components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
  if (!image) return kConversionFailed;
  image->x0 = image->y0 = 0;
  image->x1 = width;
  image->y1 = height;

  // Component c takes byte (components - 1 - c) of each pixel: R, G, B from
  // B, G, R triples; byte c for rows in the colour space's order.
  size_t samples = static_cast<size_t>(width) * height;
  for (uint32_t c = 0; c < components; ++c) {
    OPJ_INT32* out = image->comps[c].data;
    const uint8_t* in = pixels + (m_colourSpaceOrder ? c : components - 1 - c);
    for (size_t i = 0; i < samples; ++i, in += components)
      out[i] = precision == 1 ? (*in != 0) : *in;
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_mct = components == 3 ? 1 : 0;
  parameters.numresolution = static_cast<int>(ResolutionsFor(width, height));
  // Raw size in bytes, and the product with the percentage, in 64 bits.
  uint64_t rawBits = static_cast<uint64_t>(samples) * components * precision;
  uint64_t rawBytes = (rawBits + 7) / 8;
  uint64_t target = static_cast<uint64_t>(percentage) * rawBytes / 100;
  if (percentage >= 100)
    parameters.tcp_rates[0] = 0;  // no limit
  else
    parameters.tcp_rates[0] = static_cast<float>(static_cast<double>(rawBytes) /
                                                 static_cast<double>(target ? target : 1));

  OpjCodec codec(opj_create_compress(format == JPEG2000_FMT_JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return kConversionFailed;
  PrepareCodec(codec.get());
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return kUnsupportedParameters;
  ApplyThreads(codec.get());
  // The coded data are built in memory and written once complete, so the
  // output needs no seeking (a JP2 file to a pipe).
  MemoryTarget coded;
  OpjStream stream = MakeMemoryWriteStream(&coded);
  if (!stream) return kNoMemory;
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
      !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
    return coded.failed ? kNoMemory : kConversionFailed;
  stream.reset();  // flushes what the stream still buffers
  if (coded.failed) return kNoMemory;
  if (!WriteToHooks(this, coded.block.data(), coded.size)) return kConversionFailed;
  return kImageSuccess;
}
