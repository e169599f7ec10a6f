// The library's version, and the versions of the libraries this build of it
// uses (for `ombrel --version` and bug reports).
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

#define OMBREL_VERSION "0.1.0"

enum class OmbrelComponent : int32_t {
  kZlib,
  kLibjpegTurbo,
  kOpenJpeg,
  kLittleCms,
  kJbigKit,
  kIsaL,  // "none" when the build inflates through zlib alone
};

// OMBREL_VERSION as the library was built.
OMBREL_API const char* OmbrelVersion();
// A component's version, as linked where the library can ask at run time
// (zlib, OpenJPEG, Little CMS), otherwise as compiled in; "unknown" for a
// value outside the enumeration.
OMBREL_API const char* OmbrelComponentVersion(OmbrelComponent component);
