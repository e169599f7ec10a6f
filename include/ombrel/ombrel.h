// ombrel: every public header of the library in one include.
#pragma once

#include "ombrel/bmp.h"
#include "ombrel/bmp_file.h"
#include "ombrel/buffer.h"
#include "ombrel/ccitt.h"
#include "ombrel/color_space.h"
#include "ombrel/crypto.h"
#include "ombrel/filters.h"
#include "ombrel/flate.h"
#include "ombrel/format_parameters.h"
#include "ombrel/frame.h"
#include "ombrel/jbig1.h"
#include "ombrel/jbig2.h"
#include "ombrel/jpeg.h"
#include "ombrel/jpeg2000.h"
#include "ombrel/lzw.h"
#include "ombrel/version.h"
