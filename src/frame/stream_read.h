// The read rules of the stream functions: declared with the public API.
#pragma once

#include "ombrel/stream_read.h"
