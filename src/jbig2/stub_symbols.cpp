// Temporary: empty symbol dictionary and text region decoding until the
// real files land.
#include "ombrel/jbig2.h"

DJBig2SymbolDictionary::~DJBig2SymbolDictionary() {}
int32_t DJBig2SymbolDictionary::Decode(DJBig2Page*) { return 0; }
DJBig2TextRegion::~DJBig2TextRegion() {}
int32_t DJBig2TextRegion::Decode(DJBig2Page*) { return 0; }
