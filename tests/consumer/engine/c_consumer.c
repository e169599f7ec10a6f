/* A C99 program on the installed ombrel: decodes a Flate file in one call
 * and through the streaming decoder in small pieces, and names a result.
 *   c_consumer PLAIN FLATE   prints the results and checks both outputs. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "load_file.h"
#include "ombrel/ombrel_c.h"

int main(int argc, char** argv) {
  size_t plain_size, coded_size, out_size, position = 0, streamed = 0;
  uint8_t *plain, *coded, *out, *whole;
  ombrel_decoder* d;
  int32_t r, created;
  if (argc != 3) return 2;
  plain = load_file(argv[1], &plain_size);
  coded = load_file(argv[2], &coded_size);
  if (!plain || !coded) return 2;
  r = ombrel_decode(ombrel_filter_from_name("FlateDecode"), NULL, coded, coded_size, &out,
                    &out_size, NULL);
  printf("ombrel_decode: %d (%s), %s\n", (int)r, ombrel_result_text(r),
         r == 0 && out_size == plain_size && memcmp(out, plain, plain_size) == 0 ? "same bytes"
                                                                               : "other bytes");
  ombrel_free(out);
  whole = malloc(plain_size + 1);
  d = ombrel_decoder_new(OMBREL_FLATE, NULL, &created);
  if (!d || !whole) return 1;
  do {
    size_t used = 0, written = 0, piece = coded_size - position < 3 ? coded_size - position : 3;
    size_t room = plain_size + 1 - streamed < 5 ? plain_size + 1 - streamed : 5;
    r = ombrel_decoder_process(d, coded + position, piece, &used, whole + streamed, room, &written,
                               position + piece == coded_size);
    position += used;
    streamed += written;
  } while (r == 0);
  ombrel_decoder_free(d);
  printf("ombrel_decoder_process: %d (%s), %s\n", (int)r, ombrel_result_text(r),
         streamed == plain_size && memcmp(whole, plain, plain_size) == 0 ? "same bytes"
                                                                        : "other bytes");
  free(whole);
  free(plain);
  free(coded);
  return 0;
}
