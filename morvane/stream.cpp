// The defaults of the optional DSIO operations: a stream that offers no
// direct access, cannot be resized and has nothing to collapse.
#include "morvane/dsio.h"

DSIO::~DSIO() = default;

const uint8_t* DSIO::DirectAccess(int32_t, int64_t, uint32_t, int64_t* status) {
  if (status) *status = DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  return nullptr;
}

int64_t DSIO::SetSize(int64_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

int64_t DSIO::Collapse() { return 0; }

uint32_t DSIO::DirectBlockSize() { return 0; }
