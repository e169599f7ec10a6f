// The version queries of include/ombrel/version.h.
#include "ombrel/version.h"

#include <jbig.h>
#include <jconfig.h>
#include <lcms2.h>
#include <openjpeg.h>
#include <zlib.h>

#include <cstdio>

namespace {

#define OMBREL_STRINGIZE2(x) #x
#define OMBREL_STRINGIZE(x) OMBREL_STRINGIZE2(x)

// Little CMS reports 2160 for 2.16.
const char* LittleCmsVersion() {
  static char text[16];
  static const int once = [] {
    const int encoded = cmsGetEncodedCMMversion();
    return std::snprintf(text, sizeof text, "%d.%d", encoded / 1000, encoded % 1000 / 10);
  }();
  (void)once;
  return text;
}

}  // namespace

namespace ombrel {
// In the Flate subsystem, which knows whether the build has ISA-L.
const char* IsaLVersion();
}  // namespace ombrel

const char* OmbrelVersion() { return OMBREL_VERSION; }

const char* OmbrelComponentVersion(OmbrelComponent component) {
  switch (component) {
    case OmbrelComponent::kZlib: return zlibVersion();
    case OmbrelComponent::kLibjpegTurbo: return OMBREL_STRINGIZE(LIBJPEG_TURBO_VERSION);
    case OmbrelComponent::kOpenJpeg: return opj_version();
    case OmbrelComponent::kLittleCms: return LittleCmsVersion();
    case OmbrelComponent::kJbigKit: return JBG_VERSION;
    case OmbrelComponent::kIsaL: return ombrel::IsaLVersion();
  }
  return "unknown";
}
