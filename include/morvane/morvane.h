// The host runtime library: everything in one include.
#pragma once
#include "morvane/dsio.h"
#include "morvane/memory.h"
#include "morvane/result.h"
#include "morvane/runtime.h"
