// ombrel: every public header of the library in one include.
#pragma once

#include "ombrel/filters.h"
#include "ombrel/frame.h"
