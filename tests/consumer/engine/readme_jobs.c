/* The README's "From a PDF engine" C jobs as written (readme_jobs_c.inc),
 * run on STREAM STRIP GLOBALS PAGE: prints each job's result and size. */
#include <stdio.h>
#include <stdlib.h>

#include "load_file.h"
#include "ombrel/ombrel_c.h"

static int jobs(const uint8_t* stream, size_t stream_size, const uint8_t* strip, size_t strip_size,
                const uint8_t* globals, size_t globals_size, const uint8_t* page, size_t page_size) {
#include "readme_jobs_c.inc"
  printf("C: JBIG2 %d, %ux%u, %zu bytes\n", (int)r, info.width, info.height, size);
  ombrel_free(bytes);
  return r == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  size_t n[4];
  uint8_t* data[4];
  int i;
  if (argc != 5) return 2;
  for (i = 0; i < 4; ++i)
    if (!(data[i] = load_file(argv[i + 1], &n[i]))) return 2;
  i = jobs(data[0], n[0], data[1], n[1], data[2], n[2], data[3], n[3]);
  for (int k = 0; k < 4; ++k) free(data[k]);
  return i;
}
