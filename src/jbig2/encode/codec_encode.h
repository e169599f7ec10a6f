// Internal entry of the codec's encoding side for the stream encoder, which
// has the page image built already.
#pragma once

#include <cstdint>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// AddPage without the copy: the new page takes the pixels of `image`, which
// is left empty. For a codec after InitEncoder.
int32_t AddPageTakingPixels(DJbig2Codec* codec, DJBig2Image* image);

}  // namespace jbig2
}  // namespace ombrel
