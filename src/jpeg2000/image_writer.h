// Writing a decoded image through a JPEG2000 object's Output_Write hook.
#pragma once

#include <openjpeg.h>

#include "ombrel/jpeg2000.h"

namespace ombrel {

// Writes rows of one byte per pixel (one component; bilevel images as packed
// bits) or of B, G, R triples (R, G, B with `colourSpaceOrder`), and returns
// 0x02050000, 0x82050003 for more than 64 components, or 0x82050013 when
// the image cannot be brought into either layout or working memory is
// short.
// Components per pixel of the rows WriteDecodedImage writes for `image`: 1
// or 3 (0 when it writes nothing).
uint32_t WrittenComponents(const opj_image_t& image);

DSResult WriteDecodedImage(JPEG2000& sink, const opj_image_t& image, bool colourSpaceOrder);

}  // namespace ombrel
