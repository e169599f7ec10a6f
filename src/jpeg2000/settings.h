// Process-wide knobs of the JPEG 2000 codec. They hold no codec state: each
// call reads them once when it starts.
#pragma once

#include <cstdint>

namespace ombrel {

// Largest width x height x components a decoded image may declare; larger
// images are refused before anything is allocated for them. Default 2^31.
uint64_t Jpeg2000SampleCeiling();
void SetJpeg2000SampleCeiling(uint64_t samples);

// Worker threads OpenJPEG may use per call: 0 leaves OpenJPEG's default (one
// thread, or what the OPJ_NUM_THREADS environment variable asks for), -1 means
// every processor, other values that many threads.
int32_t Jpeg2000Threads();
void SetJpeg2000Threads(int32_t threads);

}  // namespace ombrel
