// ombrel: the public headers of the library in one include, each of which
// needs nothing but this package. The codec objects whose layout holds a
// third-party library's structures are included on their own:
// ombrel/flate_zip.h (DZip, zlib), ombrel/jpeg_core.h (JPEG_Core, libjpeg)
// and ombrel/jbig1.h (DJBIGDecoder, JBIG-KIT).
#pragma once

#include "ombrel/bmp.h"
#include "ombrel/bmp_file.h"
#include "ombrel/buffer.h"
#include "ombrel/ccitt.h"
#include "ombrel/color_space.h"
#include "ombrel/crypto.h"
#include "ombrel/damage.h"
#include "ombrel/decode.h"
#include "ombrel/filters.h"
#include "ombrel/flate.h"
#include "ombrel/format_parameters.h"
#include "ombrel/frame.h"
#include "ombrel/jbig2.h"
#include "ombrel/jpeg.h"
#include "ombrel/jpeg2000.h"
#include "ombrel/lzw.h"
#include "ombrel/pdf_encryption.h"
#include "ombrel/ombrel_c.h"
#include "ombrel/predictor.h"
#include "ombrel/stream_read.h"
#include "ombrel/version.h"
