// Temporary: the streaming encoder's symbol path is not wired yet; pages with
// the symbol option are coded as generic regions.
#include "ombrel/jbig2.h"

int32_t DJBIG2_Codec::SymbolsEncode(DJB2_SymbolsAnalyzer*) { return 1; }
