// Fields, sizes and nominal values of the JBIG2 data that the decoding and
// the encoding side both use, each written once, with the T.88 clause it
// comes from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {
namespace jbig2 {

// The region segment information field (T.88 7.4.1): width, height, x and y
// location (32 bits each), then the flags byte. The type-specific data of a
// region segment start after it.
constexpr size_t kRegionInfoSize = 17;

// Page information segment data (T.88 7.4.8): width, height, x and y
// resolution (32 bits each), the flags byte and the 16-bit striping field.
constexpr size_t kPageInformationSize = 19;

// A page or region height not known yet (T.88 7.4.8.2, 7.4.6.4): the page is
// striped and its end-of-stripe segments or the region's data close it.
constexpr uint32_t kUnknownHeight = 0xFFFFFFFF;

// The nominal AT pixels of the generic templates (T.88 Table 5, Figures
// 3-6) as (x, y) pairs: four for template 0, one for templates 1-3.
constexpr int8_t kNominalAt[4][8] = {
    {3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};

// Bytes of AT fields a generic region or a symbol dictionary carries for
// its template (T.88 7.4.6.3, 7.4.2.1.2): four pairs for template 0, else one.
constexpr size_t GenericAtBytes(uint32_t templateId) { return templateId == 0 ? 8 : 2; }

// The context of the SLTP pseudo-pixel of each generic template (T.88
// Figures 8-11).
constexpr uint16_t kSltpContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// Context bytes of the generic templates (16, 13, 10 and 10 context bits).
constexpr size_t kGenericContextSizes[4] = {65536, 8192, 1024, 1024};

}  // namespace jbig2
}  // namespace ombrel
