// The switch between the codec's fast paths (table lookups over buffered
// bits, the two-dimensional row loop on changing elements, the row writer
// with a 64-bit register) and their plain twins (bit-by-bit tree walks,
// one bit stream call per run). Both give the same output and states; the
// tests and the fuzz target run the plain twins to compare.
#pragma once

namespace ombrel {

extern bool g_ccittFastPaths;
// True unless a test turned the fast paths off.
inline bool CcittFastPaths() { return g_ccittFastPaths; }
// For tests; takes effect for calls that start after it.
void SetCcittFastPathsForTesting(bool on);

}  // namespace ombrel
