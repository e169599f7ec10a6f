// Conversion of a decoded image to 8-bit sRGB, one row at a time, written as
// B, G, R triples on the grid of the first component.
//
//  - sRGB, or no stated colour space: the first three components, each
//    narrowed to 8 bits;
//  - sYCC and e-YCC: the ITU-R BT.601 full-range inverse;
//  - CMYK: R = (255 - C)(255 - K) / 255 and so on, on 8-bit samples;
//  - grey: the first component repeated;
//  - an embedded ICC profile (grey, RGB or CMYK): Little CMS 2, perceptual
//    intent, to its built-in sRGB profile.
// Anything else (CIELab, profiles of other spaces, too few components)
// cannot be converted.
#pragma once

#include <openjpeg.h>
#include <lcms2.h>

#include <cstdint>

#include "frame/host.h"
#include "jpeg2000/component_sampler.h"

namespace ombrel {

class SrgbConverter {
 public:
  SrgbConverter() = default;
  ~SrgbConverter();
  SrgbConverter(const SrgbConverter&) = delete;
  SrgbConverter& operator=(const SrgbConverter&) = delete;

  // 0, or 0x82050013 when the image cannot be converted or the working
  // memory cannot be had.
  DSResult Prepare(const opj_image_t& image);
  // Writes first-component width B, G, R triples for row y.
  void Row(uint32_t y, uint8_t* bgr);

 private:
  enum class Method { kRgb, kYcc, kCmyk, kGrey, kProfile };
  DSResult PrepareProfile(const opj_image_t& image);

  Method m_method = Method::kRgb;
  uint32_t m_width = 0;
  uint32_t m_used = 0;  // components read
  ComponentSampler m_samplers[4];
  cmsContext m_context = nullptr;
  cmsHTRANSFORM m_transform = nullptr;
  HostBlock m_profileRow;  // 16-bit input samples of one row for the profile
};

}  // namespace ombrel
