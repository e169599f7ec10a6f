// Temporary: no encoding until the encoder lands.
#include "ombrel/jbig2.h"

int32_t DJBig2SymbolDictionary::Write(DJBig2Page*) { return -1; }
int32_t DJBig2TextRegion::Write(DJBig2Page*) { return -1; }
