// Several pages for PDF with one shared symbol dictionary: the symbols that
// occur on more than one page go to a global stream (a PDF JBIG2Globals
// stream), each page gets an embedded stream of its own (page information,
// a dictionary of the symbols only it uses, a text region referring to
// both, in the compact layout; or, where that takes more bytes, as on a
// noisy scan, one generic region of the whole page). Lossless.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2.h"

// Codes `count` page images (1 = black; any stride the images have) and
// appends the global segments to `globals` and the embedded stream of page
// i to pageStreams[i] (an array of `count` buffers). Every page is page 1
// of its stream, as PDF asks; the global dictionary is segment 1, page
// association 0, and the page streams number their segments from 2. No end
// of page or end of file segments are written. 0 on success; 0x820503E8
// when memory runs out, 0x820503EA when a page is too large to analyse,
// 0x82050001 for no pages or a null argument (nothing is appended then).
OMBREL_API int32_t JBig2EncodePdfPages(const DJBig2Image* const* pages, size_t count,
                                       DJBig2Bytes* globals, DJBig2Bytes* pageStreams);
