// The JBIG2 streaming encoder (DJBIG2_Codec), the symbol analyzer and
// JBIG2Encode2. Included by ombrel/jbig2.h.
#pragma once
