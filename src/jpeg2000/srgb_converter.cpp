// SrgbConverter: see the header for the conversions. Little CMS runs in a
// context of its own per conversion, with its memory taken from the host.
#include "jpeg2000/srgb_converter.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>

namespace ombrel {
namespace {

void* CmsAlloc(cmsContext, cmsUInt32Number size) { return MKallocI(size, kAllocationTag); }
void CmsFree(cmsContext, void* block) { MKfree(block); }
void* CmsRealloc(cmsContext, void* block, cmsUInt32Number size) {
  return MKreallocI(block, size, kAllocationTag);
}

cmsPluginMemHandler g_hostMemory = {
    {cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr},
    CmsAlloc, CmsFree, CmsRealloc, nullptr, nullptr, nullptr};

uint8_t Clamp8(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 255.0) return 255;
  return static_cast<uint8_t>(value + 0.5);
}

uint16_t To16Bits(int32_t sample, uint32_t precision) {
  if (precision >= 16) return static_cast<uint16_t>(std::clamp(sample >> (precision - 16), 0, 65535));
  int64_t top = (int64_t{1} << precision) - 1;
  int64_t value = std::clamp<int64_t>(sample, 0, top);
  return static_cast<uint16_t>((value * 65535 + top / 2) / top);
}

bool Usable(const opj_image_comp_t& c) { return c.data && c.w && c.h && c.prec >= 1 && c.prec <= 31; }

}  // namespace

SrgbConverter::~SrgbConverter() {
  if (m_transform) cmsDeleteTransform(m_transform);
  if (m_context) cmsDeleteContext(m_context);
}

DSResult SrgbConverter::Prepare(const opj_image_t& image) {
  if (image.numcomps == 0 || !Usable(image.comps[0])) return kConversionFailed;
  m_width = image.comps[0].w;
  if (image.icc_profile_buf && image.icc_profile_len > 0) return PrepareProfile(image);
  if (image.icc_profile_buf) return kConversionFailed;  // CIELab, described by OpenJPEG this way

  switch (image.color_space) {
    case OPJ_CLRSPC_SRGB:
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN:
      m_method = Method::kRgb;
      m_used = 3;
      break;
    case OPJ_CLRSPC_SYCC:
    case OPJ_CLRSPC_EYCC:
      m_method = Method::kYcc;
      m_used = 3;
      break;
    case OPJ_CLRSPC_CMYK:
      m_method = Method::kCmyk;
      m_used = 4;
      break;
    case OPJ_CLRSPC_GRAY:
      m_method = Method::kGrey;
      m_used = 1;
      break;
    default:
      return kConversionFailed;
  }
  if (image.numcomps < m_used) return kConversionFailed;
  for (uint32_t c = 0; c < m_used; ++c) {
    if (!Usable(image.comps[c])) return kConversionFailed;
    if (!m_samplers[c].Prepare(image.comps[0], image.comps[c])) return kConversionFailed;
  }
  return 0;
}

DSResult SrgbConverter::PrepareProfile(const opj_image_t& image) {
  m_method = Method::kProfile;
  m_context = cmsCreateContext(&g_hostMemory, nullptr);
  if (!m_context) return kConversionFailed;
  cmsHPROFILE input = cmsOpenProfileFromMemTHR(m_context, image.icc_profile_buf, image.icc_profile_len);
  if (!input) return kConversionFailed;
  cmsUInt32Number format = 0;
  switch (cmsGetColorSpace(input)) {
    case cmsSigGrayData: format = TYPE_GRAY_16; m_used = 1; break;
    case cmsSigRgbData: format = TYPE_RGB_16; m_used = 3; break;
    case cmsSigCmykData: format = TYPE_CMYK_16; m_used = 4; break;
    default: break;
  }
  cmsHPROFILE output = format ? cmsCreate_sRGBProfileTHR(m_context) : nullptr;
  if (output)
    m_transform = cmsCreateTransformTHR(m_context, input, format, output, TYPE_BGR_8,
                                        INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(input);
  if (output) cmsCloseProfile(output);
  if (!m_transform || image.numcomps < m_used) return kConversionFailed;
  for (uint32_t c = 0; c < m_used; ++c) {
    if (!Usable(image.comps[c])) return kConversionFailed;
    if (!m_samplers[c].Prepare(image.comps[0], image.comps[c])) return kConversionFailed;
  }
  if (!m_profileRow.Allocate(static_cast<size_t>(m_width) * m_used * sizeof(uint16_t)))
    return kConversionFailed;
  return 0;
}

void SrgbConverter::Row(uint32_t y, uint8_t* bgr) {
  const int32_t* rows[4] = {};
  uint32_t precision[4] = {};
  for (uint32_t c = 0; c < m_used; ++c) {
    rows[c] = m_samplers[c].Row(y);
    precision[c] = m_samplers[c].Precision();
  }
  switch (m_method) {
    case Method::kRgb:
      for (uint32_t x = 0; x < m_width; ++x, bgr += 3) {
        bgr[0] = To8Bits(m_samplers[2].At(rows[2], x), precision[2]);
        bgr[1] = To8Bits(m_samplers[1].At(rows[1], x), precision[1]);
        bgr[2] = To8Bits(m_samplers[0].At(rows[0], x), precision[0]);
      }
      break;
    case Method::kGrey:
      for (uint32_t x = 0; x < m_width; ++x, bgr += 3)
        bgr[0] = bgr[1] = bgr[2] = To8Bits(m_samplers[0].At(rows[0], x), precision[0]);
      break;
    case Method::kYcc: {
      // Full-range samples with the chroma centred on half the range; the
      // result is brought to 8 bits by the scale of the luma precision.
      double scale = 255.0 / static_cast<double>((int64_t{1} << precision[0]) - 1);
      double cbOffset = static_cast<double>(int64_t{1} << (precision[1] - 1));
      double crOffset = static_cast<double>(int64_t{1} << (precision[2] - 1));
      for (uint32_t x = 0; x < m_width; ++x, bgr += 3) {
        double luma = m_samplers[0].At(rows[0], x);
        double cb = m_samplers[1].At(rows[1], x) - cbOffset;
        double cr = m_samplers[2].At(rows[2], x) - crOffset;
        bgr[2] = Clamp8((luma + 1.402 * cr) * scale);
        bgr[1] = Clamp8((luma - 0.344136 * cb - 0.714136 * cr) * scale);
        bgr[0] = Clamp8((luma + 1.772 * cb) * scale);
      }
      break;
    }
    case Method::kCmyk:
      for (uint32_t x = 0; x < m_width; ++x, bgr += 3) {
        uint32_t cyan = To8Bits(m_samplers[0].At(rows[0], x), precision[0]);
        uint32_t magenta = To8Bits(m_samplers[1].At(rows[1], x), precision[1]);
        uint32_t yellow = To8Bits(m_samplers[2].At(rows[2], x), precision[2]);
        uint32_t black = To8Bits(m_samplers[3].At(rows[3], x), precision[3]);
        bgr[2] = static_cast<uint8_t>((255 - cyan) * (255 - black) / 255);
        bgr[1] = static_cast<uint8_t>((255 - magenta) * (255 - black) / 255);
        bgr[0] = static_cast<uint8_t>((255 - yellow) * (255 - black) / 255);
      }
      break;
    case Method::kProfile: {
      uint16_t* in = m_profileRow.as<uint16_t>();
      for (uint32_t x = 0; x < m_width; ++x)
        for (uint32_t c = 0; c < m_used; ++c)
          *in++ = To16Bits(m_samplers[c].At(rows[c], x), precision[c]);
      cmsDoTransform(m_transform, m_profileRow.data(), bgr, m_width);
      break;
    }
  }
}

}  // namespace ombrel
