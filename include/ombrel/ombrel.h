// ombrel: every public header of the library in one include.
#pragma once

#include "ombrel/buffer.h"
#include "ombrel/filters.h"
#include "ombrel/format_parameters.h"
#include "ombrel/frame.h"
