// Temporary: no symbol coding yet; mode 2 pages are coded as generic regions.
#include "symbol_encoder.h"

int32_t EncodePageSymbols(DJBig2Context*, DJBig2Page*) { return -1; }
