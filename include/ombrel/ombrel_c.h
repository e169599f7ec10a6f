/* ombrel from C (C99) and from any language's foreign-function interface:
 * decode and encode PDF streams held in memory, and a streaming decoder.
 * The same calls, parameters, output layout and results as ombrel/decode.h
 * (read it for the output of each filter):
 *
 *   - results are 32-bit codes: 0 success, 1 (the streaming decoder only)
 *     the data ended, a warning 0x42...... when output was written but is
 *     partial or damaged (info.damaged counts the places), a negative
 *     value on failure; ombrel_result_text says it in plain words;
 *   - image filters give packed rows, components in the colour space's
 *     order, 16-bit samples big-endian; CCITT rows have 0 = black unless
 *     black_is_1; JBIG2 rows 0 = black; `rows` is a limit, and fewer rows
 *     than asked is the warning OMBREL_FEWER_ROWS.
 *
 * Link with -lombrel (pkg-config ombrel, or CMake's ombrel::ombrel). */
#ifndef OMBREL_OMBREL_C_H
#define OMBREL_OMBREL_C_H

#include <stddef.h>
#include <stdint.h>

#define OMBREL_C_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Filter numbers, as ombrel_filter_from_name gives them. */
enum {
  OMBREL_ASCII_HEX = 0,
  OMBREL_ASCII85 = 1,
  OMBREL_RUN_LENGTH = 2,
  OMBREL_LZW = 3,
  OMBREL_FLATE = 4,
  OMBREL_CCITT_FAX = 5,
  OMBREL_DCT = 6,
  OMBREL_JPX = 7,
  OMBREL_JBIG2 = 8
};

/* The warning result: the data held fewer rows than `rows` asked for. */
#define OMBREL_FEWER_ROWS ((int32_t)0x42050018)

/* PDF's /DecodeParms; ombrel_parms_init sets PDF's defaults. */
typedef struct ombrel_parms {
  int32_t predictor, colors, bits_per_component, columns, early_change; /* LZW, Flate */
  int32_t k, rows;                      /* CCITT (its Columns is `columns`); rows 0: all */
  int end_of_line, encoded_byte_align, end_of_block, black_is_1;        /* CCITT, 0 or 1 */
  int32_t damaged_rows_before_error, color_transform;  /* color_transform -1: the file's */
  const uint8_t* jbig2_globals;         /* /JBIG2Globals stream data, or NULL (not copied) */
  size_t jbig2_globals_size;
  uint32_t page;                        /* a whole JBIG2 file: which page, from 1 */
} ombrel_parms;

/* The layout of the output (0 for byte filters) and what was met. */
typedef struct ombrel_info {
  uint32_t width, height, components, bits_per_component;
  size_t row_bytes;
  uint32_t rows_decoded, damaged;
} ombrel_info;

/* The encoders' choices; ombrel_encode_parms_init sets the defaults. */
typedef struct ombrel_encode_parms {
  int32_t level;         /* Flate: -1 (zlib's default) or 0..9 */
  int32_t quality;       /* DCT: 0..100, default 75 */
  int32_t percent;       /* JPX: aimed size in % of the raw image, default 100 */
  int32_t k;             /* CCITT: K as in /DecodeParms; rows packed, 0 = black */
  int end_of_line, encoded_byte_align, end_of_block;
  int32_t columns, rows; /* CCITT image size (columns default 1728, rows 0: all) */
  uint32_t width, height;        /* DCT, JPX, JBIG2 image size */
  uint32_t components, bits;     /* DCT, JPX: 1 (grey) or 3 (R G B), 8 bits (DCT: or 12; JPX: or 1) */
  uint32_t jbig2_mode;           /* 0 generic, 1 cropped generic, 2 symbols */
  /* Flate, LZW: a predictor before the codec (1 none, 2 TIFF, 10..15 PNG)
   * on rows of predictor_columns samples; defaults 1, 1, 8, 1. */
  int32_t predictor, colors, bits_per_component, predictor_columns;
  int32_t early_change;          /* LZW: 1 (default) or 0 */
  /* JBIG2, 0 or 1: the end-of-page segment, a whole file, the streaming
   * region coder, compact symbol pages (all 0 by default). */
  int jbig2_end_of_page, jbig2_file, jbig2_streaming, jbig2_compact_symbols;
  int jpx_file;                  /* JPX: 1 writes a JP2 file (default 0: a code stream) */
} ombrel_encode_parms;

OMBREL_C_API void ombrel_parms_init(ombrel_parms* p);
OMBREL_C_API void ombrel_encode_parms_init(ombrel_encode_parms* p);
/* The filter of a PDF name ("FlateDecode", "Fl", "CCF", ... any case), -1 if unknown. */
OMBREL_C_API int ombrel_filter_from_name(const char* pdf_name);

/* Decodes in_size bytes at `in`: *out gets a block of *out_size bytes to
 * free with ombrel_free (NULL and 0 on failure). `p` NULL: PDF's defaults;
 * `info` may be NULL. */
OMBREL_C_API int32_t ombrel_decode(int filter, const ombrel_parms* p, const uint8_t* in,
                                   size_t in_size, uint8_t** out, size_t* out_size,
                                   ombrel_info* info);
/* Encodes in_size bytes at `in` into a block to free with ombrel_free. */
OMBREL_C_API int32_t ombrel_encode(int filter, const ombrel_encode_parms* p, const uint8_t* in,
                                   size_t in_size, uint8_t** out, size_t* out_size);
OMBREL_C_API void ombrel_free(void* p);

/* The streaming decoder. ombrel_decoder_process takes input and gives
 * output: 0 while more may come, 1 when the data have ended, a warning or
 * failure code otherwise (and the same on every later call). *in_used
 * bytes were taken (give the rest again), *out_written written;
 * input_ends is non-zero on the last call. The JBIG2 globals of `p` must
 * stay until the decoder has ended. */
typedef struct ombrel_decoder ombrel_decoder;
OMBREL_C_API ombrel_decoder* ombrel_decoder_new(int filter, const ombrel_parms* p,
                                                int32_t* result);
OMBREL_C_API int32_t ombrel_decoder_process(ombrel_decoder* d, const uint8_t* in, size_t in_size,
                                            size_t* in_used, uint8_t* out, size_t out_cap,
                                            size_t* out_written, int input_ends);
OMBREL_C_API void ombrel_decoder_info(const ombrel_decoder* d, ombrel_info* info);
OMBREL_C_API void ombrel_decoder_free(ombrel_decoder* d);

/* The streaming encoder, the same shape: ombrel_encoder_process returns 0
 * while more may come, 1 once the coded data are written whole, a failure
 * code otherwise (and the same on every later call). Flate, LZW, the text
 * filters, RunLength and CCITT with `rows` code in bounded memory; the
 * others keep the input until input_ends (ombrel/decode.h tells). `p`
 * NULL: the defaults. */
typedef struct ombrel_encoder ombrel_encoder;
OMBREL_C_API ombrel_encoder* ombrel_encoder_new(int filter, const ombrel_encode_parms* p,
                                                int32_t* result);
OMBREL_C_API int32_t ombrel_encoder_process(ombrel_encoder* e, const uint8_t* in, size_t in_size,
                                            size_t* in_used, uint8_t* out, size_t out_cap,
                                            size_t* out_written, int input_ends);
OMBREL_C_API void ombrel_encoder_free(ombrel_encoder* e);

/* Plain words for a result code (never NULL; static text). */
OMBREL_C_API const char* ombrel_result_text(int32_t result);

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_OMBREL_C_H */
