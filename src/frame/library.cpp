// Library load and unload: the "Codecs" error facility lives exactly as long
// as the library is loaded.
#include "ombrel/frame.h"

namespace {

__attribute__((constructor)) void RegisterCodecsFacility() {
  RegisterFacilityErrorInfo(ombrel::kCodecsFacility, nullptr, 0, "Codecs");
}

__attribute__((destructor)) void UnregisterCodecsFacility() {
  UnRegisterFacilityErrorInfo(ombrel::kCodecsFacility);
}

}  // namespace
